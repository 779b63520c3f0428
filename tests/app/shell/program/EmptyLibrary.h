#pragma once

#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "platform/objects/Context.h"

#include <gtest/gtest.h>

namespace nimo::test {

// The flows of one test program share a library and leave what they imported in it: a flow
// that reads the list's rows as its own starts on an empty one.
inline void emptyLibrary()
{
    auto context = Store::shared().viewContext();
    for (const auto& recipe : context->fetch<RecipeObject>(platform::FetchRequest(QStringLiteral("RecipeObject"))).objects)
        context->delete_(recipe);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
}

} // namespace nimo::test

#pragma once

#include "framework/model/RecipeJSON.h"

#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

namespace nimo::test {

// A recipe file in the folder, named after its title, as the user saved it to open later: the
// title and one ingredient, under an id made of the prefix and the title.
inline QUrl recipeFile(const QString& folder, const QString& title, const QString& idPrefix)
{
    pantry::Recipe::JSON json;
    json.setId(idPrefix + QString(title).toLower().replace(u' ', u'-'));
    json.setTitle(title);
    json.setIngredients(QStringLiteral("1 onion"));
    QFile file(folder + u'/' + title + QStringLiteral(".nimorecipe"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json.encode().value());
    return QUrl::fromLocalFile(file.fileName());
}

} // namespace nimo::test

#pragma once

#include "platform/objects/FetchRequest.h"
#include "platform/objects/ManagedObject.h"

namespace nimo {

// A bookmark of the browser, synchronised with the collection.
class BrowserBookmark : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("BrowserBookmark")); }
};

// A visited page, kept on this device only.
class BrowserHistoryItem : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest()
    {
        return platform::FetchRequest(QStringLiteral("BrowserHistoryItem"));
    }
};

} // namespace nimo

#pragma once

#include "platform/result/Result.h"

#include <QUrl>
#include <functional>

class QApplication;

namespace pantry {

// How the framework reaches the program's application object without knowing which program
// runs it. The app fills the hooks as it starts; the extensions leave the harmless defaults.
struct Application {
    // Told once whether a link was opened; possibly later, on the main queue.
    using Opened = std::function<void(platform::Result<void>)>;

    // The application object; none by default (the extensions).
    static std::function<QApplication*()>& shared();
    // What opens a link once it has passed the scheme check, and tells `opened` whether a
    // program took it, once the desktop has said so; by default it opens nothing and says
    // it did.
    static std::function<void(const QUrl&, Opened)>& opener();

    // Opens web links and the program's own links; any other scheme (files, other programs'
    // handlers) is refused, since the links come from recipe text of unknown origin. `opened`
    // learns how it went.
    static void open(const QUrl& url, Opened opened);
    // The same for callers that only log a failure: the result says a refusal, or a failure
    // known at once; one the desktop reports later is logged.
    static platform::Result<void> open(const QUrl& url);
    static bool isOpenable(const QUrl& url);
};

} // namespace pantry

#pragma once

#include "platform/result/Result.h"

#include <QUrl>
#include <functional>

class QApplication;

namespace pantry {

// How the framework reaches the program's application object without knowing which program
// runs it. The app fills the hooks as it starts; the extensions leave the harmless defaults.
struct Application {
    // The application object; none by default (the extensions).
    static std::function<QApplication*()>& shared();
    // What opens a link once it has passed the scheme check, and says when the desktop could
    // not; does nothing by default.
    static std::function<platform::Result<void>(const QUrl&)>& opener();

    // Opens web links and the program's own links; any other scheme (files, other programs'
    // handlers) is refused, since the links come from recipe text of unknown origin.
    static platform::Result<void> open(const QUrl& url);
    static bool isOpenable(const QUrl& url);
};

} // namespace pantry

/*
 * Checks links before they reach the hook that opens them, and reports the outcome through a
 * callback or a direct result. The hooks are function-local statics returned by reference, so
 * assigning to one replaces it for later calls. Until then links are reported as opened.
 */
#include "framework/ui/Application.h"

#include "platform/log/Categories.h"

#include <optional>

namespace pantry {

std::function<QApplication*()>& Application::shared()
{
    static std::function<QApplication*()> hook = []() -> QApplication* { return nullptr; };
    return hook;
}

std::function<void(const QUrl&, Application::Opened)>& Application::opener()
{
    static std::function<void(const QUrl&, Opened)> hook = [](const QUrl&, const Opened& opened) {
        if (opened)
            opened({});
    };
    return hook;
}

bool Application::isOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"nimo")
        return true;
    // A web link also needs a host; the program's own links pass on the scheme alone.
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void Application::open(const QUrl& url, Opened opened)
{
    if (!isOpenable(url)) {
        qCWarning(lcUi) << "refused to open a link of scheme" << url.scheme();
        if (opened)
            opened(platform::Error{QStringLiteral("Only web links and Nimo links can be opened."), 1});
        return;
    }
    if (const auto& hook = opener())
        hook(url, std::move(opened));
    else if (opened)
        opened({});
}

platform::Result<void> Application::open(const QUrl& url)
{
    struct Answer {
        bool waiting = true;
        std::optional<platform::Result<void>> atOnce;
    };
    // Shared with the callback, which may run after this function has returned. An answer during
    // the call is returned; a failure arriving later finds waiting false and is logged, the caller
    // having already been given success.
    auto answer = std::make_shared<Answer>();
    open(url, [answer](platform::Result<void> result) {
        if (answer->waiting)
            answer->atOnce = std::move(result);
        else if (!result)
            qCWarning(lcUi) << "A link did not open:" << result.error().message;
    });
    answer->waiting = false;
    return answer->atOnce.value_or(platform::Result<void>());
}

} // namespace pantry

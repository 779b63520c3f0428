#include "framework/ui/Application.h"

#include "platform/log/Categories.h"

namespace pantry {

std::function<QApplication*()>& Application::shared()
{
    static std::function<QApplication*()> hook = []() -> QApplication* { return nullptr; };
    return hook;
}

std::function<platform::Result<void>(const QUrl&)>& Application::opener()
{
    static std::function<platform::Result<void>(const QUrl&)> hook = [](const QUrl&) { return platform::Result<void>(); };
    return hook;
}

bool Application::isOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"nimo")
        return true;
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

platform::Result<void> Application::open(const QUrl& url)
{
    if (!isOpenable(url)) {
        qCWarning(lcUi) << "refused to open a link of scheme" << url.scheme();
        return platform::Error{QStringLiteral("Only web links and Nimo links can be opened."), 1};
    }
    if (const auto& hook = opener())
        return hook(url);
    return {};
}

} // namespace pantry

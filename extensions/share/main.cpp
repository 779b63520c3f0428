// dishview: shows the recipe of a shared web page and adds it to Nimo's collection.
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "extensions/share/ShareArguments.h"
#include "extensions/share/ShareViewController.h"
#include "framework/ui/Appearance.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Categories.h"
#include "platform/ui/MenusInWindows.h"

#include <QApplication>
#include <cstdio>

namespace {

// The exit codes, as --help lists them.
enum Exit { added = 0, closed = 1, badArgument = 2, notFound = 3, notAdded = 4 };

// Hands the code back unchanged, so a caller can report and leave in one expression: return
// dishviewFail(badArgument, ...) before the event loop, app.exit(dishviewFail(notFound, ...))
// inside it.
int dishviewFail(int code, const QString& message)
{
    std::fprintf(stderr, "dishview: %s\n", message.toLocal8Bit().constData());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    // Copied before QApplication exists, which takes the options it knows out of argv.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Parsing comes before the application object, so the help text and argument errors also work
    // where no display can be opened.
    const nimo::ShareArguments parsed = nimo::ShareArguments::parse(arguments);
    if (parsed.help) {
        std::fputs(nimo::ShareArguments::usage, stdout);
        return added;
    }
    if (parsed.error)
        return dishviewFail(badArgument, *parsed.error);

    // Qt reads this attribute while the application object is built, so it has to be set before
    // that.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    platform::setDefaultLoggingRules();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dishview"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Nimo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dishview"));
    platform::Bundle::loadToolkitTexts();
    pantry::Appearance::setup();
    new platform::MenusInWindows(&app);
    // The same store files as the app's; its saves are recorded for the app to merge.
    nimo::Store::shared().persistentContainer();
    nimo::RecipePersistence::install();

    nimo::ShareViewController window;
    QObject::connect(&window, &nimo::ShareViewController::completed, &app, [&] { app.exit(added); });
    QObject::connect(&window, &nimo::ShareViewController::cancelled, &app, [&] { app.exit(closed); });
    bool addAsked = false;
    if (parsed.add) {
        // Without the add option none of this is connected: the window then stays open after a
        // miss or a failed save, and the user decides.
        QObject::connect(&window, &nimo::ShareViewController::stateChanged, &app, [&] {
            switch (window.state()) {
            case nimo::ShareViewController::State::found:
            case nimo::ShareViewController::State::alreadyAdded:
                // One save per run. A failed save may bring the window back to found, and without
                // the flag that change would start the next save. For alreadyAdded, save() ends
                // the request at once and the program exits with 0.
                if (!addAsked) {
                    addAsked = true;
                    window.save();
                }
                break;
            case nimo::ShareViewController::State::notFound:
                app.exit(dishviewFail(notFound, QStringLiteral("no recipe found")));
                break;
            default:
                break;
            }
        });
        QObject::connect(&window, &nimo::ShareViewController::saveFailed, &app, [&](const QString& reason) {
            app.exit(dishviewFail(notAdded, QStringLiteral("the recipe was not added: %1").arg(reason)));
        });
    }
    window.show();
    // Started after the connections, since a signal emitted before its connection is lost.
    window.beginRequest(parsed.items);
    return app.exec();
}

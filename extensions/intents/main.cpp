// nimo-intents: prints the recipe found at a web address as JSON on standard output.
#include "extensions/intents/GetRecipeFromURLIntentHandler.h"
#include "framework/extraction/Pantry.h"
#include "framework/text/UrlStrings.h"
#include "platform/log/Categories.h"
#include "platform/web/WebEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <string>

namespace {

// The exit codes, which scripts tell the outcomes apart by.
enum Exit { found = 0, notFound = 1, badArgument = 2, unreachable = 3, timedOut = 4 };

constexpr int defaultTimeoutSeconds = 60;

const char* const usage = "Usage: nimo-intents [--timeout SECONDS] URL\n"
                          "\n"
                          "Prints the recipe found on the web page at URL (an http or https address) as one JSON\n"
                          "object on standard output, with the keys title, text, ingredients, instructions, notes,\n"
                          "source, sourceUrl, imageUrl, prepTime, cookTime, totalTime and servings, each a string\n"
                          "or null. Nothing else is written there; messages go to standard error.\n"
                          "\n"
                          "Options:\n"
                          "  --timeout SECONDS  give up after this many seconds (default 60)\n"
                          "  -h, --help         show this text\n"
                          "\n"
                          "Exit codes:\n"
                          "  0  a recipe was found and printed\n"
                          "  1  the page holds no recipe\n"
                          "  2  the arguments are wrong (no address, not a web address, an unknown option)\n"
                          "  3  the page could not be loaded, or the web engine that reads it could not start\n"
                          "  4  no answer within the time-out\n";

struct Arguments {
    QString url;
    int timeoutSeconds = defaultTimeoutSeconds;
};

int fail(int code, const QString& message)
{
    std::fprintf(stderr, "nimo-intents: %s\n", message.toLocal8Bit().constData());
    return code;
}

// Reads the command line; none with the exit code when the program ends here.
std::optional<Arguments> parse(int argc, char** argv, int& exitCode)
{
    Arguments arguments;
    bool haveUrl = false;
    // Arguments are taken in order, and the first -h or the first mistake ends the reading; a
    // repeated --timeout replaces the earlier value.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(usage, stdout);
            exitCode = found;
            return std::nullopt;
        }
        // Both spellings are read: "--timeout 90" takes the next argument, while "--timeout=90"
        // has its value after the ten characters of "--timeout=", so substr(10) gives "90".
        if (argument == "--timeout" || argument.rfind("--timeout=", 0) == 0) {
            std::string value;
            if (argument == "--timeout") {
                if (++i >= argc) {
                    exitCode = fail(badArgument, QStringLiteral("--timeout needs a number of seconds"));
                    return std::nullopt;
                }
                value = argv[i];
            } else {
                value = argument.substr(10);
            }
            bool ok = false;
            const int seconds = QString::fromStdString(value).toInt(&ok);
            // toInt clears ok for an empty, fractional or oversized value. The upper bound also
            // keeps the later product in milliseconds within an int: 3600 * 1000 is 3600000.
            if (!ok || seconds <= 0 || seconds > 3600) {
                exitCode =
                    fail(badArgument, QStringLiteral("--timeout takes a whole number of seconds from 1 to 3600"));
                return std::nullopt;
            }
            arguments.timeoutSeconds = seconds;
            continue;
        }
        // A lone "-" is not an option and goes on to be checked as an address.
        if (argument.rfind("-", 0) == 0 && argument != "-") {
            exitCode = fail(badArgument,
                            QStringLiteral("unknown option %1 (see --help)").arg(QString::fromLocal8Bit(argv[i])));
            return std::nullopt;
        }
        if (haveUrl) {
            exitCode = fail(badArgument, QStringLiteral("give one address only (see --help)"));
            return std::nullopt;
        }
        arguments.url = QString::fromLocal8Bit(argv[i]).trimmed();
        haveUrl = true;
    }
    if (!haveUrl) {
        exitCode = fail(badArgument, QStringLiteral("no address given (see --help)"));
        return std::nullopt;
    }
    // Both checks must pass: main dereferences the result of url for this same text without
    // testing it again.
    if (!pantry::String::isLink(arguments.url) || !pantry::String::url(arguments.url)) {
        exitCode = fail(badArgument, QStringLiteral("%1 is no http or https address").arg(arguments.url));
        return std::nullopt;
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    // parse sets this whenever it returns no arguments: 0 after the help text, 2 after a mistake.
    int exitCode = found;
    const auto arguments = parse(argc, argv, exitCode);
    if (!arguments)
        return exitCode;

    // Times in the debug log ("nimo.app.debug=true") count from here.
    QElapsedTimer clock;
    clock.start();
    // No window is ever shown; the hidden web page still needs a widget application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes this attribute into account only if it is set before the application object is
    // made, and the same holds for the platform chosen above.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    platform::setDefaultLoggingRules();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimo-intents"));

    // The web engine starts while the page downloads, unless it cannot: the page is still
    // downloaded, so that a page that cannot be had is told as such.
    if (!platform::WebEngine::startProblem()) {
        platform::WebEngine::addProgramFlags();
        pantry::Pantry::webView();
    }
    qCDebug(lcApp).noquote() << QStringLiteral("nimo-intents: application made after %1 ms").arg(clock.elapsed());

    const QUrl url = *pantry::String::url(arguments->url);
    QTimer timeout;
    timeout.setSingleShot(true);
    // This lambda and the completion below capture locals of main by reference, which holds
    // because both run inside app.exec(), before main returns.
    QObject::connect(&timeout, &QTimer::timeout, &app, [&] {
        fail(timedOut,
             QStringLiteral("no answer from %1 within %2 s").arg(arguments->url).arg(arguments->timeoutSeconds));
        app.exit(timedOut);
    });
    // The time-out starts before the request, so the download and the extraction share the one
    // limit: the default 60 becomes 60000 ms.
    timeout.start(arguments->timeoutSeconds * 1000);

    // This is the strong reference that keeps the handler alive during app.exec(); the handler's
    // own callbacks are weak, and without it no answer would come.
    auto handler = nimo::GetRecipeFromURLIntentHandler::make();
    // With an address the handler posts its answer to the main queue instead of calling back
    // inside handle. That matters because QCoreApplication::exit has an effect only while the
    // event loop runs.
    handler->handle(nimo::GetRecipeFromURLIntent{url}, [&](const nimo::GetRecipeFromURLIntentResponse& response) {
        // A time-out that fired after the answer would print a second message and ask for another
        // exit code.
        timeout.stop();
        qCDebug(lcApp).noquote() << QStringLiteral("nimo-intents: answered after %1 ms").arg(clock.elapsed());
        // Three outcomes are told apart: a recipe, an error, or neither. A page without a recipe
        // comes with no error and ends with 1, while a failed download brings one and ends with 3.
        if (response.code == nimo::GetRecipeFromURLIntentResponse::success && response.recipe) {
            std::fwrite(response.recipe->json.constData(), 1, size_t(response.recipe->json.size()), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            app.exit(found);
        } else if (response.error) {
            app.exit(fail(unreachable,
                          QStringLiteral("could not load %1: %2").arg(arguments->url, response.error->message)));
        } else {
            app.exit(fail(notFound, QStringLiteral("no recipe found at %1").arg(arguments->url)));
        }
    });
    return app.exec();
}

/*
 * Checks the way from a web address to a recipe at three levels: a pantry record turned into a
 * WebRecipe with its JSON, the intent handler called in this process, and the command-line program
 * run as a child process. The program tests serve their pages from a local HTTP server, so what a
 * page holds and how it answers is set by the test. A run is judged by exit code, standard output
 * and standard error together, since several outcomes share an exit code and differ in their
 * message. The helpers report trouble as non-fatal expectations and still return a value, so a
 * test goes on after them.
 */
#include "extensions/intents/GetRecipeFromURLIntentHandler.h"
#include "framework/extraction/Pantry.h"
#include "tests/support/LocalHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

// An absent argument leaves its field unset, which lets a case tell a missing value from an empty
// one. Ingredients and instructions are the same in every record, and the slash in the instruction
// is there for the check on escaping.
pantry::Pantry record(std::optional<QString> title, std::optional<QString> link, std::optional<QString> image)
{
    pantry::Pantry result;
    if (title)
        result._title = {{*title}};
    if (link)
        result._source = {{*link}};
    if (image)
        result._images = {{*image}};
    result._ingredients = {{QStringLiteral("2 eggs")}, {QStringLiteral("100 g flour")}};
    result._instructions = {{QStringLiteral("Mix/whisk.")}};
    return result;
}

// A key that is missing altogether is undefined to Qt, not null, so it comes out here as an empty
// string and does not pass for an expected nullopt.
std::optional<QString> textOf(const QJsonValue& value)
{
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

// Malformed input records a failure and yields an empty object, so the checks that follow fail as
// well instead of crashing.
QJsonObject parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document.object();
}

struct ProgramRun {
    // Stands for a run that crashed; the codes expected of the program run from 0 to 4, so the two
    // cannot be confused.
    int exitCode = -1;
    QByteArray out, err;
};

// The program gives up on a page by itself after its own 60 s, counted once its web engine has
// started, which a busy machine can take a minute or more to do: waiting that long again tells a
// hung program from a slow one.
constexpr int pastTheProgramsOwnBoundMs = 240000;

// Runs the program as a user would; QT_QPA_PLATFORM is left unset, so a program that wanted a
// display would fail.
ProgramRun run(const QStringList& arguments, int waitMs = pastTheProgramsOwnBoundMs,
               QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Qt can also find a display through these two variables, so clearing the platform name alone
    // would still let a program open a window on a developer's machine. The removal works on the
    // copy passed in and leaves the test's own environment as it was.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(NIMO_INTENTS_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(waitMs)) << "the program ended";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// The ld+json block holds the whole recipe. The last ingredient has a comma and two numbers, so
// splitting the line or reading amounts from it would show up in the expected text.
const QByteArray recipePage = R"(<html><head><script type="application/ld+json">
{"@context": "https://schema.org", "@type": "Recipe", "name": "Lemon Cake",
 "image": "https://img.example/cake.jpg", "recipeYield": "8 slices",
 "recipeIngredient": ["200 g flour", "3 eggs", "1 lemon", "1 loaf ciabatta, cut into 6 slices"],
 "recipeInstructions": ["Heat the oven to 180 °C.", "Mix and bake for 40 minutes."]}
</script></head><body><h1>Lemon Cake</h1></body></html>)";

} // namespace

TEST(WebRecipe, CarriesTheResultAndExactlyTwelveKeys)
{
    // Each row gives the record's three inputs, then what is expected of them. A link that is no
    // usable address still counts as a source: the row with a space in its address has a source
    // but no sourceURL, while the JSON keeps the link unchanged.
    const struct {
        std::optional<QString> title, link, image;
        QString display;
        std::optional<QString> source;
        bool sourceURL, imageURL;
    } cases[] = {
        {"Cake", "https://www.site.example/cake", "https://img.example/c.jpg", "Cake", "site.example/cake", true, true},
        {std::nullopt, std::nullopt, std::nullopt, "-", std::nullopt, false, false},
        {"Soup", "my grandmother's book", "not an address", "Soup", "my grandmother's book", false, false},
        {"Stew", "https://site.example/a b", std::nullopt, "Stew", "site.example/a b", false, false},
    };
    for (const auto& c : cases) {
        const WebRecipe recipe = WebRecipe::from(record(c.title, c.link, c.image));
        EXPECT_EQ(recipe.displayString, c.display);
        EXPECT_EQ(recipe.title, c.title);
        EXPECT_EQ(recipe.source.has_value(), c.source.has_value());
        EXPECT_EQ(recipe.sourceURL.has_value(), c.sourceURL) << c.link.value_or("-").toStdString();
        EXPECT_EQ(recipe.imageURL.has_value(), c.imageURL);
        const QJsonObject json = parsed(recipe.json);
        // QJsonObject::keys() returns the keys sorted, so the expected list must stay in
        // alphabetical order; comparing whole lists catches an extra key as well as a missing one.
        EXPECT_EQ(json.keys(), (QStringList{"cookTime", "imageUrl", "ingredients", "instructions", "notes", "prepTime",
                                            "servings", "source", "sourceUrl", "text", "title", "totalTime"}));
        for (const QString& key : json.keys())
            EXPECT_TRUE(json[key].isString() || json[key].isNull()) << key.toStdString();
        EXPECT_EQ(textOf(json["title"]), c.title);
        EXPECT_EQ(textOf(json["sourceUrl"]), c.link) << "the raw text";
        EXPECT_EQ(textOf(json["imageUrl"]), c.image);
        EXPECT_EQ(json["ingredients"].toString(), QStringLiteral("2 eggs\n100 g flour"));
        // Looks at the raw bytes because parsing would turn the escaped slash back into a plain
        // one.
        EXPECT_TRUE(recipe.json.contains("Mix\\/whisk.")) << "slashes are written escaped";
    }
}

TEST(GetRecipeFromURLIntentHandler, WithoutAnAddressAnswersFailureAtOnce)
{
    EXPECT_EQ(GetRecipeFromURLIntentHandler::resolveUrl({}), GetRecipeFromURLIntentHandler::Resolution::needsValue);
    EXPECT_EQ(GetRecipeFromURLIntentHandler::resolveUrl({QUrl("https://a.example/")}),
              GetRecipeFromURLIntentHandler::Resolution::success);
    // Stays empty until the callback runs. An empty optional does not equal failure, so an answer
    // that came after handle() had returned would fail the comparison below.
    std::optional<int> code;
    GetRecipeFromURLIntentHandler::make()->handle(
        {}, [&](const GetRecipeFromURLIntentResponse& response) { code = response.code; });
    EXPECT_EQ(code, GetRecipeFromURLIntentResponse::failure) << "answered inside the call";
}

TEST(NimoIntents, PrintsTheRecipeAsJsonAndTellsOutcomesApartByExitCode)
{
    nimo::test::LocalHttpServer server;
    server.route("/cake", 200, "text/html; charset=utf-8", recipePage);
    server.route("/empty", 200, "text/html", "<html><body><p>Opening hours: 9 to 5.</p></body></html>");
    // Sends the start of a page and then holds the connection open, so the run can end only by the
    // program's own time limit, shortened below to 2 seconds.
    nimo::test::LocalHttpServer::Reply stall;
    stall.headers.emplaceBack("Content-Type", "text/html");
    stall.body = "<html><body>";
    stall.neverEnd = true;
    server.route("/stalls", stall);
    quint16 closed = 0;
    {
        // Listening on port 0 makes the system pick a free port. The probe is closed at the end of
        // the block, which leaves a port number where a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }

    const ProgramRun found = run({QString::fromLatin1(server.url("/cake"))});
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    // The JSON must therefore be compact, with the line breaks between ingredients escaped inside
    // the string; the one real newline ends the output.
    EXPECT_EQ(found.out.count('\n'), 1) << "one line of JSON and nothing else";
    EXPECT_FALSE(found.err.contains("qt.webenginecontext")) << "standard error is for the program's own messages";
    const QJsonObject recipe = parsed(found.out.trimmed());
    EXPECT_EQ(recipe["title"].toString(), QStringLiteral("Lemon Cake"));
    // Lines are handed on as the page writes them, never read for their amounts.
    EXPECT_EQ(recipe["ingredients"].toString(),
              QStringLiteral("200 g flour\n3 eggs\n1 lemon\n1 loaf ciabatta, cut into 6 slices"));
    EXPECT_EQ(recipe["servings"].toString(), QStringLiteral("8 slices"));
    EXPECT_EQ(recipe["imageUrl"].toString(), QStringLiteral("https://img.example/cake.jpg"));
    EXPECT_EQ(recipe.size(), 12);

    // The codes sort the failures: 1 for a page without a recipe, 2 for arguments that cannot be
    // used, 3 for a page that cannot be loaded, 4 for running out of time. The rows with code 2
    // differ in their message alone.
    const struct {
        QStringList arguments;
        int exitCode;
        QByteArray message;
    } outcomes[] = {
        {{QString::fromLatin1(server.url("/empty"))}, 1, "no recipe found"},
        {{QStringLiteral("http://127.0.0.1:%1/cake").arg(closed)}, 3, "could not load"},
        {{"--timeout", "2", QString::fromLatin1(server.url("/stalls"))}, 4, "within 2 s"},
        {{}, 2, "no address"},
        {{"ftp://files.example/cake"}, 2, "no http or https address"},
        {{"https://a.example/", "https://b.example/"}, 2, "one address only"},
        {{"--colour", "https://a.example/"}, 2, "unknown option"},
        {{"--timeout", "soon", "https://a.example/"}, 2, "whole number of seconds"},
    };
    for (const auto& outcome : outcomes) {
        const ProgramRun result = run(outcome.arguments);
        EXPECT_EQ(result.exitCode, outcome.exitCode)
            << outcome.arguments.join(' ').toStdString() << ": " << result.err.toStdString();
        // A caller reading standard output gets either a recipe or nothing; the explanation goes
        // to standard error.
        EXPECT_TRUE(result.out.isEmpty()) << outcome.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains(outcome.message)) << result.err.toStdString();
    }

    // Help that was asked for is a success, so it goes to standard output, unlike the message for
    // a missing address.
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("Usage: nimo-intents")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("Exit codes"));
    EXPECT_TRUE(help.err.isEmpty());
}

// Where the web engine cannot start (here its helper program is missing), a page that cannot
// be had is told as such, and a page that can says the engine could not start: the program
// neither ends on the engine's own line nor answers that there is no recipe.
TEST(NimoIntents, WhereTheWebEngineCannotStartPagesAreStillToldApart)
{
    nimo::test::LocalHttpServer server;
    server.route("/cake", 200, "text/html; charset=utf-8", recipePage);
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    QProcessEnvironment broken = QProcessEnvironment::systemEnvironment();
    // Qt WebEngine takes the path of its helper process from this variable when it is set. Only
    // the child process gets the changed environment.
    broken.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), QStringLiteral("/nonexistent/QtWebEngineProcess"));
    // The first address has no route on the server, the second has no listener, and the third is a
    // good page that needs the engine.
    const struct {
        QString address;
        QByteArray message;
    } outcomes[] = {
        {QString::fromLatin1(server.url("/missing")), "404"},
        {QStringLiteral("http://127.0.0.1:%1/cake").arg(closed), "could not load"},
        {QString::fromLatin1(server.url("/cake")), "the web engine could not start"},
    };
    for (const auto& outcome : outcomes) {
        const ProgramRun result = run({outcome.address}, pastTheProgramsOwnBoundMs, broken);
        // All three cases share exit code 3, so the message checked below is what tells them
        // apart.
        EXPECT_EQ(result.exitCode, 3) << outcome.address.toStdString() << ": " << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.contains(outcome.message)) << result.err.toStdString();
    }
}

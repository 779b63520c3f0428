#include "app/store/RecipeObject.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/FlakyFolder.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PeaSoupPage.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QProcess>

using namespace nimo;
using namespace nimo::test;

namespace {

const QByteArray soupPage = peaSoupPage();

struct DishviewRun {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs the program as the desktop would, with the test's own folders for the store.
DishviewRun runDishview(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(DISHVIEW_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(90000)) << "the program ended";
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

class DishviewProgramTest : public StoreFixture {
protected:
    // The soup page saved as a file, so that nothing is fetched.
    QString soupFile()
    {
        const QString file = pages.file(QStringLiteral("soup.html"));
        QFile page(file);
        EXPECT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(soupPage);
        return file;
    }

    // This process's stores let go, as when the app has ended.
    static void closeLibrary()
    {
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
    }

    TempFolder pages;
};

} // namespace

TEST_F(DishviewProgramTest, AddsASharedPageThatTheAppFindsOnItsNextActivation)
{
    LocalHttpServer server;
    server.route("/soup", 200, "text/html; charset=utf-8", soupPage);
    server.route("/empty", 200, "text/html", "<html><body><p>Opening hours: 9 to 5.</p></body></html>");
    // The app runs with its store open while the page is added.
    Store::shared().persistentContainer();
    settle();
    ASSERT_TRUE(all<RecipeObject>(*view(), QStringLiteral("RecipeObject")).empty());

    const DishviewRun added = runDishview({QStringLiteral("--add"), QString::fromLatin1(server.url("/soup"))});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_FALSE(added.err.contains("qt.webenginecontext")) << "standard error is for the program's own messages";

    Store::shared().mergeExtensionSaves();
    settle();
    const auto recipes = all<RecipeObject>(*view(), QStringLiteral("RecipeObject"));
    ASSERT_EQ(recipes.size(), 1u);
    EXPECT_EQ(recipes[0]->title(), QStringLiteral("Pea Soup"));
    const auto left = pantry::NSUserDefaults::getExtensionSaves(pantry::NSUserDefaults::nimo());
    EXPECT_TRUE(!left || left->isEmpty()) << "the record was taken by the activation";

    // A text that starts with an address: the page is fetched, and the running app takes the
    // recipe up as soon as it is saved, with no activation. (The test server's address is a
    // plain http one, which counts only at the text's start.)
    Store::shared().mergeExtensionSavesOnRemoteChange();
    server.route("/stew", 200, "text/html; charset=utf-8", QByteArray(soupPage).replace("Pea Soup", "Bean Stew"));
    const DishviewRun fromText =
        runDishview({QStringLiteral("--add"), QString::fromLatin1(server.url("/stew")) + QStringLiteral(" so good")});
    ASSERT_EQ(fromText.exitCode, 0) << fromText.err.toStdString();
    EXPECT_GE(server.requestCount("/stew"), 1);
    EXPECT_TRUE(test::waitFor([&] {
        settle();
        return all<RecipeObject>(*view(), QStringLiteral("RecipeObject")).size() == 2u;
    }));

    // A saved page file is read from the disk, with nothing fetched for it.
    TempFolder folder;
    const QString file = folder.file(QStringLiteral("soup.html"));
    {
        QFile page(file);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(QByteArray(soupPage)
                       .replace("Pea Soup", "Green Soup")
                       .replace("</head>", "<img src=\"/photo.jpg\"><link href=\"" + server.url("/green") +
                                               "\" rel=\"canonical\"></head>"));
    }
    server.clearLog();
    const DishviewRun fromFile = runDishview({QStringLiteral("--add"), file});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    Store::shared().mergeExtensionSaves();
    settle();
    const auto all3 = all<RecipeObject>(*view(), QStringLiteral("RecipeObject"));
    EXPECT_EQ(all3.size(), 3u);
    const auto green = std::find_if(all3.begin(), all3.end(), [](const auto& recipe) {
        return recipe->title() == QStringLiteral("Green Soup");
    });
    ASSERT_NE(green, all3.end());
    EXPECT_EQ((*green)->link(), QString::fromLatin1(server.url("/green"))) << "the page's own address is its source";

    const struct {
        QStringList arguments;
        int exitCode;
        QByteArray message;
    } outcomes[] = {
        {{"--add", QString::fromLatin1(server.url("/empty"))}, 3, "no recipe found"},
        {{}, 2, "nothing to show"},
        {{"--colour"}, 2, "unknown option"},
    };
    for (const auto& outcome : outcomes) {
        const DishviewRun result = runDishview(outcome.arguments);
        EXPECT_EQ(result.exitCode, outcome.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(outcome.message)) << result.err.toStdString();
    }
    const DishviewRun help = runDishview({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("Usage: dishview"));
}

// The library on a network folder. While another program (the app) holds it there, the share
// program says that the library is in use; while the folder is down, that it cannot be reached;
// both times with the "not added" exit and no abort. Once the folder is back and free, the recipe
// is added.
TEST_F(DishviewProgramTest, aLibraryInUseOrOutOfReachIsSaidInWordsAndNothingIsAdded)
{
    const auto disk = smallDisk(32);
    if (!disk)
        return;
    const auto flaky = FlakyFolder::homeOn(*disk);
    ASSERT_TRUE(flaky);
    FlakyFolder& folder = *flaky;
    qputenv("XDG_DATA_HOME", FlakyFolder::homeOf(*disk).toUtf8());
    const QString page = soupFile();

    closeLibrary();
    Store::shared().persistentContainer();
    ASSERT_TRUE(Store::shared().privatePersistentStore()) << "the app could not open the library";
    const DishviewRun inUse = runDishview({QStringLiteral("--add"), page});
    EXPECT_EQ(inUse.exitCode, 4) << inUse.err.toStdString();
    EXPECT_TRUE(inUse.err.contains("the recipe was not added: The recipe library is in use by another program"))
        << inUse.err.toStdString();
    closeLibrary();

    folder.drop();
    const DishviewRun down = runDishview({QStringLiteral("--add"), page});
    EXPECT_EQ(down.exitCode, 4) << down.err.toStdString();
    EXPECT_TRUE(down.err.contains("the recipe was not added: Your collection cannot be reached"))
        << down.err.toStdString();
    EXPECT_FALSE(down.err.contains("No loaded store")) << down.err.toStdString();

    folder.restore();
    const DishviewRun back = runDishview({QStringLiteral("--add"), page});
    EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_NE(RecipeObject::findTitle(QStringLiteral("Pea Soup")), nullptr) << "the recipe was not added";
}

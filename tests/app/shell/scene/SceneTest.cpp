// What the window is handed: app links, recipe files and invitations, and what the store asks
// to tell the user.
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SceneDelegate.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Settings.h"
#include "platform/ui/Animator.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/HeldFile.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

using namespace nimo;

namespace {

// Drives a SceneDelegate against a test store and a real window, with alerts recorded instead of
// shown. Opened files are copied into a folder of the scene's own and then handed to the import in
// AppServices, which the tests replace so that they decide when it is done. Work put on the main
// queue moves on only when a test runs the driver, so the hand-over and the alerts about loading
// the store are checked after that. The window, AppServices, Content and the shared store outlive
// a single call, and each test starts and ends by putting them in order.
class SceneTest : public test::StoreFixture {
protected:
    // The store is set up before the window that reads it, and the recorder is installed before
    // the window is built, so that an alert raised during building is recorded too.
    void SetUp() override
    {
        test::StoreFixture::SetUp();
        platform::Animator::setAnimationsEnabled(false);
        Content::reset();
        alerts = &test::RecordingAlerts::install();
        showWindow();
    }
    // Overwrites root without deleting what it pointed to: a test that wants a second window
    // deletes the first one itself, and TearDown deletes the last.
    void showWindow()
    {
        root = new RootViewController;
        root->resize(1024, 700);
        root->show();
        QApplication::processEvents();
    }
    // The window goes before the store fixture, because its lists keep the store open. Resetting
    // AppServices drops the lambdas the tests put there, which capture the fixture or a test's
    // locals and must not outlive them.
    void TearDown() override
    {
        delete root;
        test::RecordingAlerts::uninstall();
        AppServices::shared() = AppServices();
        Content::reset();
        test::StoreFixture::TearDown();
    }

    QUrl file(const QString& name)
    {
        // The file is closed, and its bytes written out, when this QFile is destroyed on return,
        // so the caller gets the URL of a finished file.
        QFile made(folder.file(name));
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("{}");
        return QUrl::fromLocalFile(made.fileName());
    }
    // The files the scene hands to the import, and how to tell it the import is done.
    void catchImports()
    {
        // Keeps the completion instead of calling it, so the copies stay on disk for a test to
        // inspect until it calls finish().
        AppServices::shared().importDocuments = [this](const QList<QUrl>& files, QWidget*, std::function<void()> done) {
            handed = files;
            finish = std::move(done);
        };
    }
    // Runs the main queue until the import is handed its files.
    bool waitForImport()
    {
        // The queue is run on every poll, since the hand-over arrives through it. handed is not
        // cleared here, so a second wait in the same test would succeed at once on the earlier
        // files.
        return test::waitFor([&] {
            driver->runPending();
            return !handed.isEmpty();
        });
    }
    // Each copy lies in a folder of its own, under the file's own name.
    static QStringList copies()
    {
        // Counts files only: an empty folder left after its copy was removed does not show up, and
        // a missing top folder gives an empty list.
        QStringList found;
        for (QDirIterator it(SceneDelegate::openedFilesFolder(), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            found << it.next();
        return found;
    }
    QString lastAlertTitle() const { return alerts->shown.empty() ? QString() : alerts->shown.back().alertSpec.title; }
    static QString larderPath() { return *AppGroupPaths::storeFolderURL() + QStringLiteral("/Larder.sqlite"); }
    void saveSoups(int count)
    {
        for (int i = 0; i < count; ++i)
            view()
                ->insert<RecipeObject>(QStringLiteral("RecipeObject"))
                ->setString(QStringLiteral("title"), QStringLiteral("Soup %1").arg(i));
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
    }

    test::TempFolder folder;
    SceneDelegate scene;
    QList<QUrl> handed;
    std::function<void()> finish;
    RootViewController* root = nullptr;
    test::RecordingAlerts* alerts = nullptr;
};

TEST_F(SceneTest, openedFilesAreImportedAsPrivateCopiesThatGoWhenTheImportIsDone)
{
    catchImports();
    scene.openURLs({file(QStringLiteral("Soup.nimorecipe")), file(QStringLiteral("Bread.nimorecipes"))});
    EXPECT_TRUE(handed.isEmpty()) << "the files are copied away from the window";
    ASSERT_TRUE(waitForImport());
    ASSERT_EQ(handed.size(), 2);
    EXPECT_TRUE(handed[0].toLocalFile().startsWith(SceneDelegate::openedFilesFolder()));
    EXPECT_TRUE(handed[1].toLocalFile().endsWith(QStringLiteral(".nimorecipes")));
    EXPECT_EQ(copies().size(), 2);
    // The copies are gone as soon as finish() returns; the queue is not run in between.
    finish();
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_TRUE(alerts->shown.empty());
}

// The system may clear temporary files while the program runs: a file handed over later is
// still opened.
TEST_F(SceneTest, aFileIsStillOpenedAfterItsTemporaryFolderWasCleared)
{
    catchImports();
    // Removes the folder itself and not just its contents, so opening has to create it again.
    // removeRecursively() also succeeds when the folder does not exist.
    ASSERT_TRUE(QDir(SceneDelegate::openedFilesFolder()).removeRecursively());
    scene.openURLs({file(QStringLiteral("Soup.nimorecipe"))});
    ASSERT_TRUE(waitForImport());
    ASSERT_EQ(handed.size(), 1);
    EXPECT_TRUE(QFileInfo(handed[0].toLocalFile()).isFile());
    EXPECT_TRUE(alerts->shown.empty());
    finish();
}

TEST_F(SceneTest, anAppLinkEndsTheWalkRemovingEarlierCopiesAndFailuresAreTold)
{
    int imports = 0;
    AppServices::shared().importDocuments = [&](const QList<QUrl>&, QWidget*, std::function<void()>) { ++imports; };
    // The first file could be imported, the second does not exist, and the link stands before the
    // fourth. Following the link drops the import of the first as well, yet the failure of the
    // second is still told.
    scene.openURLs({file(QStringLiteral("Soup.nimorecipe")),
                    QUrl::fromLocalFile(folder.file(QStringLiteral("gone.nimorecipe"))),
                    QUrl(QStringLiteral("nimo://calendar")), file(QStringLiteral("Cake.nimorecipe"))});
    EXPECT_EQ(&Content::current(), &Content::calendar());
    EXPECT_EQ(imports, 0);
    EXPECT_TRUE(copies().isEmpty()) << "the copy made before the link is not left behind";
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.OpenFailed")));
    EXPECT_TRUE(alerts->shown.back().alertSpec.message.contains(QStringLiteral("gone.nimorecipe")));

    // Without an importer in this program, the user hears so and no copy stays.
    AppServices::shared().importDocuments = nullptr;
    scene.openURLs({file(QStringLiteral("Pie.nimorecipe"))});
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.OpenUnsupported")));
    EXPECT_TRUE(copies().isEmpty());
}

// What the import would not read whole is refused before it is copied; the rest is opened.
TEST_F(SceneTest, aFileLargerThanTheImportReadsIsRefusedWithoutACopy)
{
    catchImports();
    AppServices::shared().largestImport = [](const QString& path) {
        return path.endsWith(QStringLiteral(".nimorecipes")) ? qint64(4096) : qint64(1024);
    };
    QFile large(folder.file(QStringLiteral("Large.nimorecipe")));
    // resize() gives the file its length without writing contents. The limit itself is allowed:
    // 1025 bytes against 1024 is refused, while the collection's 4096 against 4096 is opened.
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(1025));
    large.close();
    QFile collection(folder.file(QStringLiteral("Many.nimorecipes")));
    ASSERT_TRUE(collection.open(QIODevice::WriteOnly) && collection.resize(4096));
    collection.close();
    scene.openURLs({QUrl::fromLocalFile(large.fileName()), QUrl::fromLocalFile(collection.fileName())});
    // The refusal is told before the queue has run, so it does not wait for the other file to be
    // copied.
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.OpenFailed")));
    // The message names the file on its first line and then the limit, 1024 bytes in the locale's
    // format, not the file's own size of 1025.
    EXPECT_EQ(alerts->shown.back().alertSpec.message,
              QStringLiteral("Large.nimorecipe\n") +
                  localized::text(QStringLiteral("document.TooLarge")).arg(QLocale().formattedDataSize(1024)));
    ASSERT_TRUE(waitForImport());
    ASSERT_EQ(handed.size(), 1);
    EXPECT_TRUE(handed[0].toLocalFile().endsWith(QStringLiteral(".nimorecipes")));
    EXPECT_EQ(copies().size(), 1);
    finish();
}

TEST_F(SceneTest, aFailedInvitationIsToldAfterSyncWasTurnedOn)
{
    pantry::Settings::shared().setICloudSyncEnabled(false);
    scene.acceptShare(Store::invitationPrefix + QStringLiteral("not-a-token"));
    ASSERT_EQ(alerts->shown.size(), 1u) << "sync is off: the user is asked first";
    // Refers into the recorder's list, which choose() takes the answered alert out of, so it is
    // read only before the choice.
    const platform::AlertSpec& question = alerts->shown.back().alertSpec;
    EXPECT_EQ(question.title, localized::text(QStringLiteral(".iCloudSync")));
    EXPECT_EQ(question.message, localized::text(QStringLiteral("sharing.SyncNeeded")));
    alerts->choose(localized::text(QStringLiteral("sharing.TurnOnSync")));
    EXPECT_TRUE(pantry::Settings::shared().iCloudSyncEnabled());
    // The invitation is taken up only after this delay, so the driver's clock is moved past it
    // before the queue runs. The single alert found then is the failure, as the answered question
    // has left the list.
    driver->advance(SceneDelegate::enableSyncDelay);
    driver->runPending();
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("sharing.InvitationFailed")));
}

TEST_F(SceneTest, changesTheServerRefusedAndKeptChangesThatWentAreToldWithTheStoresMessage)
{
    for (const QString& name : {Store::changesRefusedNotification, Store::keptChangesSentNotification}) {
        // The title must be the message as posted, not one built from the count. Each name gives a
        // different message, so the second round cannot pass on the first round's alert.
        platform::NotificationCenter::default_().post(
            name, &Store::shared(), {{QStringLiteral("count"), 2}, {QStringLiteral("message"), name + " told."}});
        EXPECT_EQ(lastAlertTitle(), name + " told.");
    }
}

TEST_F(SceneTest, aDamagedLibraryIsToldWithHowManyRecipesAndPicturesWereSaved)
{
    constexpr int kRecipes = 40;
    saveSoups(kRecipes);
    for (const auto& recipe : view()->fetch<RecipeObject>(RecipeObject::fetchRequest()).objects)
        ASSERT_FALSE(recipe->setImages({RecipeImageObject::make(picture(Qt::red), *view())}));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    settle();
    // With the shared store dropped, the next use of Store::shared() has to load the library again
    // and so meets the damage done below.
    Store::setShared(nullptr);
    driver->runPending();
    QFile larder(larderPath());
    ASSERT_TRUE(larder.open(QIODevice::ReadWrite));
    // ReadWrite does not truncate, so only the first 100 bytes, the header of an SQLite file,
    // become zeros; the recipes and pictures stored further on remain to be salvaged.
    larder.write(QByteArray(100, '\0'));
    larder.close();

    Store::shared().persistentContainer(); // as the app does while launching
    scene.connectScene({});
    driver->runPending();
    ASSERT_TRUE(Store::shared().loadError());
    const QString kept = Store::shared().loadError()->userInfo.value(QStringLiteral("movedTo")).toString();
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("store.Damaged")));
    // The placeholders take recipes, pictures and the place the damaged file was moved to, in that
    // order. Both counts are 40, as each recipe was given one picture.
    EXPECT_EQ(alerts->shown.back().alertSpec.message,
              localized::text(QStringLiteral("store.DamagedSalvaged")).arg(kRecipes).arg(kRecipes).arg(kept));
}

// Another program holds the library's file: the user hears so, nothing is moved or mended, and
// trying again once the other program let go opens it as it was.
TEST_F(SceneTest, aLibraryInUseIsToldAndOpensWhenTriedAgain)
{
    constexpr int kRecipes = 12;
    saveSoups(kRecipes);
    settle();
    // The window's lists keep the store open; another program can hold the file once it is closed.
    delete root;
    Content::reset();
    Store::setShared(nullptr);
    driver->runPending();
    test::HeldFile other(larderPath());
    ASSERT_TRUE(other.held());
    showWindow();

    Store::shared().persistentContainer();
    scene.connectScene({});
    driver->runPending();
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("store.InUse")));
    EXPECT_EQ(alerts->shown.back().alertSpec.message, localized::text(QStringLiteral("store.InUseText")));
    // Fetching while the library could not be loaded gives an empty result, although the file
    // holds 12 recipes.
    EXPECT_TRUE(view()->fetch<RecipeObject>(RecipeObject::fetchRequest()).objects.empty());

    // Still held: told again.
    alerts->choose(localized::text(QStringLiteral("store.TryAgain")));
    // Still one alert: the choice removed the first, and the failed retry added another before
    // choose() returned.
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("store.InUse")));

    other.release();
    alerts->choose(localized::text(QStringLiteral("store.TryAgain")));
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_FALSE(Store::shared().loadError());
    EXPECT_EQ(view()->fetch<RecipeObject>(RecipeObject::fetchRequest()).objects.size(), size_t(kRecipes));
    // A library that was merely in use must not have been set aside as a damaged one.
    EXPECT_TRUE(QDir(QFileInfo(larderPath()).path()).entryList({QStringLiteral("*damaged*")}).isEmpty());
}

} // namespace

// Several processes over one store file: the test binary runs itself as the other process.
#include "DatabaseShell.h"
#include "TestModel.h"

#include "platform/notifications/NotificationCenter.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <functional>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using objects_test::openContainer;

namespace {

// These two variables carry the arguments from startChild to the ObjectStoreChild tests. The path
// is also the switch: in an ordinary run of the binary it is unset, so each child test skips
// itself instead of looking for a store.
constexpr char kPath[] = "NIMO_OBJECTS_CHILD_PATH";
constexpr char kPrefix[] = "NIMO_OBJECTS_CHILD_PREFIX";
// Parent and child are the same binary, so the writing loop in the child and the expected totals
// in the parent both follow from these constants.
constexpr int kSavesPerWriter = 150;
constexpr int kImagesPerRecipe = 3;

// Starts this binary again with a filter that selects one ObjectStoreChild test, and returns
// without waiting. The caller has to wait for the child and check its exit code, since a failed
// assertion in there reaches the parent only that way. The environment is taken by value, so the
// two variables are added to a copy and not to the caller's.
std::unique_ptr<QProcess> startChild(const QString& test, const QString& path, const QString& prefix,
                                     QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    auto process = std::make_unique<QProcess>();
    env.insert(kPath, path);
    env.insert(kPrefix, prefix);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ObjectStoreChild." + test});
    return process;
}

// Looks the tag up before inserting it, and leaves a new one unsaved for the caller's next save.
// Two processes can both find nothing and both insert, so a title used by several writers has to
// be in the store before they start.
ManagedObject::Ptr tagNamed(Context& context, const QString& title)
{
    FetchRequest tags("Tag");
    tags.predicate = Predicate::equal("title", title);
    auto found = context.fetch(tags).objects;
    if (!found.empty())
        return found.front();
    auto tag = context.insert("Tag");
    tag->setString("title", title);
    return tag;
}

// One save: a recipe with its images, a tag of its writer and a tag every writer uses.
std::optional<StoreError> saveRecipe(Context& context, const QString& prefix, int n, int imageBytes)
{
    auto recipe = context.insert("Recipe");
    recipe->setString("title", QStringLiteral("%1-%2").arg(prefix).arg(n));
    recipe->addTo("tags", tagNamed(context, prefix));
    recipe->addTo("tags", tagNamed(context, "shared"));
    // The images get the indexes 0, 1 and 2 and are filled with the letters a, b and c, so one
    // recipe with 200 * 1024 bytes per image writes 614400 bytes of image data in a single save.
    for (int i = 0; i < kImagesPerRecipe; ++i) {
        auto image = context.insert("Image");
        image->setData("data", QByteArray(imageBytes, char('a' + i)));
        image->setInt16("index", qint16(i));
        recipe->addTo("images", image);
    }
    // The result is kept while the images are refreshed, which has to follow the save because they
    // hold unsaved data until then. The refresh happens after a failed save too.
    auto error = context.save();
    for (const auto& object : recipe->toMany("images"))
        context.refresh(object, false);
    return error;
}

// Opens a container of its own for each count, so the answer comes from what is in the file and
// not from objects a longer-lived context already holds.
size_t recipeCount(const QString& path)
{
    auto container = openContainer(path);
    return container->viewContext()->fetch(FetchRequest("Recipe")).objects.size();
}

} // namespace

TEST(ObjectStoreChild, SaveRecipes)
{
    const QString path = qEnvironmentVariable(kPath);
    if (path.isEmpty())
        GTEST_SKIP() << "only run as a child of the two-process tests";
    auto container = openContainer(path);
    auto context = container->newBackgroundContext();
    // Both writers link their recipes to the one shared tag, so their saves can meet on that
    // object. The loop below takes any error from a save as a failure, so such a meeting has to be
    // settled by the policy.
    context->setMergePolicy(MergePolicy::PropertyObjectTrump);
    const QString prefix = qEnvironmentVariable(kPrefix);
    context->performAndWait([&] {
        for (int n = 0; n < kSavesPerWriter; ++n) {
            // The assertion leaves only the lambda, which is enough to end the loop. The recorded
            // failure then gives the child a non-zero exit code, which the parent checks.
            const auto error = saveRecipe(*context, prefix, n, 2048);
            ASSERT_FALSE(error) << error->message.toStdString();
        }
    });
}

TEST(ObjectStoreChild, SaveUntilKilled)
{
    const QString path = qEnvironmentVariable(kPath);
    if (path.isEmpty())
        GTEST_SKIP() << "only run as a child of the kill test";
    auto container = openContainer(path);
    auto context = container->newBackgroundContext();
    // The loop has no end of its own: it runs until the parent kills the process or a save fails.
    // The large images make each save long enough for a kill to land inside it.
    context->performAndWait([&] {
        for (int n = 0;; ++n)
            ASSERT_FALSE(saveRecipe(*context, "loop", n, 200 * 1024));
    });
}

TEST(ObjectStoreChild, Open)
{
    const QString path = qEnvironmentVariable(kPath);
    if (path.isEmpty())
        GTEST_SKIP() << "only run as a child of the repair test";
    // Opening is the whole job, as the repair happens while the store is loaded. The container is
    // dropped at once.
    openContainer(path);
}

TEST(ObjectStoreChild, SaveOne)
{
    const QString path = qEnvironmentVariable(kPath);
    if (path.isEmpty())
        GTEST_SKIP() << "only run as a child of the remote change test";
    auto container = openContainer(path);
    auto context = container->viewContext();
    context->insert("Recipe")->setString("title", qEnvironmentVariable(kPrefix));
    ASSERT_FALSE(context->save());
}

TEST(ObjectStoreProcesses, CommitsOfAnotherProcessAreNoticedAndOwnOnesAreNot)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("watched.sqlite");
    // The container is built by hand because history tracking and remote change notifications have
    // to be set on the description before the stores are loaded.
    Container container("Test", objects_test::makeModel());
    auto& description = container.persistentStoreDescriptions().front();
    description.path = path;
    description.historyTracking = true;
    description.remoteChangeNotifications = true;
    container.loadPersistentStores({});
    // Atomic because the observer may run on another thread than the test. The token is stored
    // before the count goes up, so once the wait below sees a count above 0, the token is there to
    // read.
    std::atomic<int> notified = 0;
    std::atomic<qint64> token = 0;
    auto observer = NotificationCenter::default_().addObserver(
        PersistentStoreCoordinator::storeRemoteChangeNotification, container.persistentStoreCoordinator().get(),
        [&](const Notification& note) {
            EXPECT_EQ(note.userInfo.value("storeURL").toString(), path);
            token = note.userInfo.value("historyToken").toLongLong();
            ++notified;
        });

    auto context = container.viewContext();
    context->insert("Recipe")->setString("title", "Own");
    ASSERT_FALSE(context->save());
    QThread::msleep(1200); // past the watcher's slow poll as well
    EXPECT_EQ(notified, 0) << "this process's own saves are no remote change";

    auto child = startChild("SaveOne", path, "From the other process");
    ASSERT_TRUE(child->waitForFinished(60000));
    ASSERT_EQ(child->exitCode(), 0);
    ASSERT_TRUE(nimo::test::waitFor([&] { return notified > 0; }));
    // The test's own save was transaction 1, so the child's is 2.
    EXPECT_EQ(token, 2) << "the other process's transaction";
    // This context is not pinned to a generation, so a plain fetch finds the other process's row
    // without a merge.
    FetchRequest request("Recipe");
    request.predicate = Predicate::equal("title", "From the other process");
    EXPECT_EQ(context->fetch(request).objects.size(), 1u);
}

TEST(ObjectStoreProcesses, APinnedContextSeesAnotherProcessSaveOnlyOnceItMergesIt)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("pinned.sqlite");
    auto container = openContainer(path);
    auto view = container->viewContext();
    // Pins the view context while the store is still empty, so its fetches keep answering from
    // that state.
    ASSERT_FALSE(view->setQueryGenerationFromToken(QueryGenerationToken::Current));

    auto child = startChild("SaveOne", path, "From the other process");
    ASSERT_TRUE(child->waitForFinished(60000));
    ASSERT_EQ(child->exitCode(), 0);
    EXPECT_TRUE(view->fetch(FetchRequest("Recipe")).objects.empty());
    // An unpinned context of the same container finds the recipe, which shows that the empty
    // result above comes from the pin and not from a save that never arrived.
    auto background = container->newBackgroundContext();
    background->performAndWait([&] { EXPECT_EQ(background->fetch(FetchRequest("Recipe")).objects.size(), 1u); });

    // No changes are listed, yet the merge still has to move the pinned context on to the current
    // state.
    Context::mergeChanges({}, {view});
    EXPECT_EQ(view->fetch(FetchRequest("Recipe")).objects.size(), 1u);
}

TEST(ObjectStoreProcesses, TwoWritersLoseNoSaveAndSeeNoLockError)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("shared.sqlite");
    {
        // The shared tag is saved before either writer starts. Otherwise both could insert their
        // own, and there would be four tags instead of three. The scope closes this container
        // before the children open the file.
        auto container = openContainer(path);
        tagNamed(*container->viewContext(), "shared");
        ASSERT_FALSE(container->viewContext()->save());
    }
    auto a = startChild("SaveRecipes", path, "a");
    auto b = startChild("SaveRecipes", path, "b");
    ASSERT_TRUE(a->waitForFinished(120000));
    ASSERT_TRUE(b->waitForFinished(120000));
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);

    auto container = openContainer(path);
    auto context = container->viewContext();
    // With 150 saves per writer this is 300 recipes and 900 images. The tags are a, b and shared:
    // the first two count 150 recipes each, shared counts 300. A writer that overwrote the other's
    // links to the shared tag would show up as a lower count there, even with all recipes present.
    EXPECT_EQ(context->fetch(FetchRequest("Recipe")).objects.size(), size_t(2 * kSavesPerWriter));
    EXPECT_EQ(context->fetch(FetchRequest("Image")).objects.size(), size_t(2 * kSavesPerWriter * kImagesPerRecipe));
    const auto tags = context->fetch(FetchRequest("Tag")).objects;
    ASSERT_EQ(tags.size(), 3u);
    for (const auto& tag : tags)
        EXPECT_EQ(tag->countOf("recipes"), tag->string("title") == "shared" ? 2 * kSavesPerWriter : kSavesPerWriter);
}

TEST(ObjectStoreProcesses, AKilledWriterLeavesOnlyWholeSaves)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("killed.sqlite");
    // Creates the store up front, so the first count below reads an existing, empty store.
    openContainer(path);
    for (int round = 0; round < 3; ++round) {
        const size_t before = recipeCount(path);
        auto child = startChild("SaveUntilKilled", path, "loop");
        ASSERT_TRUE(child->waitForStarted());
        QElapsedTimer waited;
        waited.start();
        // Waits until the child has committed at least one recipe, so the kill falls into a
        // running series of saves and not into the start-up. If the time runs out, the check for
        // more recipes than before fails.
        while (recipeCount(path) == before && waited.elapsed() < 60000)
            QThread::msleep(20);
        QThread::msleep(37 * round); // a different point of the next save each round
        ::kill(pid_t(child->processId()), SIGKILL);
        // The child has to be gone before the store is opened again. The wait also succeeds for a
        // process ended by a signal, so the exit code is not looked at.
        ASSERT_TRUE(child->waitForFinished());

        std::optional<StoreError> error;
        auto container = openContainer(path, objects_test::makeModel(), &error);
        ASSERT_FALSE(error) << error->message.toStdString();
        auto context = container->viewContext();
        const auto recipes = context->fetch(FetchRequest("Recipe")).objects;
        EXPECT_GT(recipes.size(), before) << "round " << round;
        for (const auto& recipe : recipes) {
            const auto images = recipe->toMany("images");
            ASSERT_EQ(images.size(), size_t(kImagesPerRecipe)) << recipe->string("title")->toStdString();
            for (const auto& image : images)
                EXPECT_EQ(image->data("data")->size(), 200 * 1024);
            EXPECT_EQ(recipe->countOf("tags"), 2);
        }
        // Looks from the other side: the loop above finds recipes that lack images, while this
        // total and the search for images without a recipe find images whose recipe was lost.
        EXPECT_EQ(context->fetch(FetchRequest("Image")).objects.size(), recipes.size() * kImagesPerRecipe);
        FetchRequest orphans("Image");
        orphans.predicate = Predicate::isNull("recipe");
        EXPECT_TRUE(context->fetch(orphans).objects.empty());
    }
}

TEST(ObjectStoreProcesses, AKillDuringARepairLeavesItToBeDoneAgainAtTheNextStart)
{
    // With titles of over 2000 characters this makes more than six million characters of text, so
    // that the repair lasts long enough to be hit by a kill.
    constexpr int kRecipes = 3000;
    nimo::test::TempFolder folder;
    const QString sound = folder.file("sound.sqlite");
    {
        auto container = openContainer(sound);
        auto context = container->viewContext();
        for (int i = 0; i < kRecipes; ++i)
            context->insert("Recipe")->setString("title", QStringLiteral("%1 ").arg(i) + QString(2000, QChar('r')));
        ASSERT_FALSE(context->save());
    }
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the first 100 bytes are replaced by zeros; everything after them keeps its content and
    // offset. The file is read after the container's scope has ended, so no open store is writing
    // to it.
    const QByteArray damaged = QByteArray(100, '\0') + file.readAll().mid(100);
    const QString path = folder.file("store.sqlite");

    // The kill lands at a different point of the repair each round; only a round that left
    // the store's file missing, with the repair under way, counts.
    bool interrupted = false;
    for (int round = 0; round < 20 && !interrupted; ++round) {
        // The pattern also takes the files a killed repair left beside the store, so each round
        // starts from the damaged file alone. The sound copy does not match it.
        for (const QString& name : QDir(folder.path()).entryList({"store.sqlite*"}, QDir::Files))
            QFile::remove(folder.file(name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
        out.close();
        auto child = startChild("Open", path, {});
        ASSERT_TRUE(child->waitForStarted());
        QElapsedTimer waited;
        waited.start();
        // Polls in short steps for the file that marks a repair under way. The delay after it runs
        // from 0 to 7 milliseconds and starts over at round 8, so the kills spread over the
        // repair.
        while (!QFile::exists(path + ".repairing") && waited.elapsed() < 30000 &&
               child->state() == QProcess::Running)
            QThread::usleep(200);
        QThread::usleep(1000 * (round % 8));
        ::kill(pid_t(child->processId()), SIGKILL);
        ASSERT_TRUE(child->waitForFinished());
        // A kill that came too early or too late leaves a file at the store's path, and the next
        // round tries again.
        interrupted = !QFile::exists(path);
    }
    ASSERT_TRUE(interrupted) << "no kill landed during the repair";

    std::optional<StoreError> error;
    auto container = openContainer(path, objects_test::makeModel(), &error);
    // Unlike in the other tests an error is expected here: the store opens and is usable, and the
    // error reports that its content was salvaged. All 3000 recipes have to be there, and the file
    // named by movedTo has to equal the damaged input byte for byte.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, StoreError::Salvaged) << error->message.toStdString();
    EXPECT_EQ(container->viewContext()->fetch(FetchRequest("Recipe")).objects.size(), size_t(kRecipes));
    QFile kept(error->userInfo.value("movedTo").toString());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "the set-aside file is read again, as it was";
}

// Programs of the user whose environments differ (a start from another session, through su, cron
// or a container: the session's runtime folder named elsewhere or not at all, or made by a login
// while the first program runs) find the one journal of the file and see each other's saves.
TEST(ObjectStoreProcesses, ProgramsOfAnyEnvironmentShareTheStore)
{
    // A mount namespace of the test's own, where the system's runtime folder can be made.
    const auto disk = nimo::test::smallDisk(16);
    // Without such a disk the test ends here and checks nothing.
    if (!disk)
        return;
    nimo::test::TempFolder otherRuntime;
    const QString path = *disk + QStringLiteral("/store.sqlite");
    auto container = openContainer(path);
    auto view = container->viewContext();
    const auto saveHere = [&](const QString& title) {
        view->insert("Recipe")->setString("title", title);
        ASSERT_FALSE(view->save());
    };
    saveHere("Here");
    // Plays the part of a login: it mounts an empty file system over /run/user and makes the
    // user's folder there with mode 0700. If the folder exists already, nothing is changed.
    const auto loginMeanwhile = [] {
        const QString system = QStringLiteral("/run/user/%1").arg(::geteuid());
        if (QFileInfo::exists(system))
            return;
        ASSERT_EQ(QProcess::execute("mount", {"-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run/user"}), 0);
        ASSERT_TRUE(QDir().mkpath(system));
        ASSERT_EQ(::chmod(QFile::encodeName(system).constData(), 0700), 0);
    };
    struct Environment {
        const char* name;
        // No value means that the variable is removed from the child's environment, not that it is
        // set to an empty text.
        std::optional<QString> runtime;
        std::function<void()> before = [] {};
    };
    // The login comes last because the folder it makes stays in place: the round before it needs
    // the system's folder as it was found.
    const Environment environments[] = {
        {"another runtime folder", otherRuntime.path()},
        {"no runtime folder", std::nullopt},
        {"a login meanwhile", std::nullopt, loginMeanwhile},
    };
    QStringList expected{"Here"};
    for (const auto& [name, runtime, before] : environments) {
        SCOPED_TRACE(name);
        before();
        auto env = QProcessEnvironment::systemEnvironment();
        if (runtime)
            env.insert("XDG_RUNTIME_DIR", *runtime);
        else
            env.remove("XDG_RUNTIME_DIR");
        auto child = startChild("SaveOne", path, QString::fromLatin1(name), env);
        ASSERT_TRUE(child->waitForFinished(60000));
        ASSERT_EQ(child->exitCode(), 0);
        // The container opened at the start saves again after each child, so both sides take turns
        // writing to the same file.
        saveHere(QStringLiteral("Here after ") + QString::fromLatin1(name));
        expected << QString::fromLatin1(name) << QStringLiteral("Here after ") + QString::fromLatin1(name);
    }
    // Gives up the first container before the file is opened again, so the titles are read by a
    // new one. They are one from the start and two per round, seven in all. The comparison goes by
    // position, which is why the expected list is sorted.
    container.reset();
    std::optional<StoreError> error;
    auto reopened = openContainer(path, objects_test::makeModel(), &error);
    ASSERT_FALSE(error) << error->message.toStdString();
    QStringList found = objects_test::titles(*reopened->viewContext());
    expected.sort();
    EXPECT_EQ(found, expected);
}

TEST(ObjectStoreProcesses, TheDatabaseShellBesideASavingStoreHarmsNothing)
{
    nimo::test::TempFolder folder;
    objects_test::shellBesideSavingStore(folder.file("store.sqlite"), true);
}

// The whole program on a disk that will not take the library. A data folder that cannot be
// written: the program says so, then shows the library's recipes, an edit's Save says that the
// folder cannot be written, and nothing in the folder changes. A disk that fills during an
// import: the alert that says so comes up in front of everything, with the keyboard. Both run on
// a file system of their own, wide and narrow. A library on a network folder that drops and
// comes back, or stops answering for a while.
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/library/RecipeBar.h"
#include "app/shell/SceneDelegate.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/Localized.h"
#include "app/store/AppGroupPaths.h"
#include "app/store/LocalStore.h"
#include "framework/model/RecipeJSON.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Button.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/FilePickers.h"
#include "tests/support/FlakyFolder.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ZipFiles.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStatusBar>
#include <optional>

using namespace nimo;

namespace {

class DiskFlow : public test::WholeProgram {
protected:
    // Ends the program, as the user does, and lets go of its store files.
    void end()
    {
        endProgram();
        Store::shared().finishPendingWork();
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        settle();
    }

    // Starts the program again, its data in the folder.
    void startOn(const QString& dataHome)
    {
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        startProgram();
        settle();
    }

    // The alert that came up, with what it says.
    static QMessageBox* shownAlert(int ms = test::stepLimitMs) { return shownWindow<QMessageBox>(ms); }

    // Answers the alert with a key, as the user does.
    static void answer(QMessageBox* alert, int key)
    {
        QPointer<QMessageBox> shown(alert);
        QApplication::setActiveWindow(alert);
        ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : alert, Qt::Key(key));
        ASSERT_TRUE(test::waitFor([&] { return !shown || !shown->isVisible(); }));
        settle();
    }

    // The titles the Recipes list draws.
    static QStringList listedTitles()
    {
        showList();
        settle();
        QStringList titles;
        QAbstractItemView* view = recipes().list()->rows()->collectionView();
        for (const test::DrawnItem& item : test::drawnItems(view->viewport()))
            if (item.kind == test::DrawnItem::Kind::text)
                titles << item.text;
        return titles;
    }

    // Every file of the folder with its bytes.
    static QMap<QString, QByteArray> filesIn(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, test::fileContents(folder + QLatin1Char('/') + name));
        return files;
    }

    // The window's status line, when it shows a text.
    QString statusShown() const
    {
        const auto* line = window->findChild<QStatusBar*>();
        return line && line->isVisible() ? line->currentMessage() : QString();
    }

    // The middle of the menu bar's Recipe entry.
    QPoint recipeMenuCentre() const
    {
        QMenuBar* bar = window->menuBar();
        for (QAction* each : bar->actions())
            if (each->text().remove(u'&') == localized::text(QStringLiteral(".Recipe")))
                return bar->actionGeometry(each).center();
        ADD_FAILURE() << "no Recipe menu";
        return {};
    }

    void clickSave() { QTest::mouseClick(recipeScreen()->barView()->buttonSave(), Qt::LeftButton); }

    // The program started anew with its library on a network-like folder of its own; none
    // where the test cannot make one.
    std::unique_ptr<test::FlakyFolder> startOnFlakyFolder()
    {
        disk = test::smallDisk(32);
        if (!disk)
            return nullptr;
        end();
        auto folder = test::FlakyFolder::homeOn(*disk);
        if (folder)
            startOn(test::FlakyFolder::homeOf(*disk));
        return folder;
    }

    std::optional<QString> disk;

    test::TempFolder files;
};

TEST_F(DiskFlow, aLibraryThatCannotBeWrittenIsShownAndASaveSaysThatItsFolderCannotBeWritten)
{
    const auto disk = test::smallDisk(32);
    if (!disk)
        return;
    end();
    startOn(*disk);
    libraryRecipe(QStringLiteral("Barley Soup"));
    libraryRecipe(QStringLiteral("Carrot Cake"));
    end();
    const QString data = *AppGroupPaths::storeFolderURL();
    ASSERT_FALSE(QFile::exists(data + QStringLiteral("/Larder.sqlite-wal"))) << "the library was left open";
    // The folder made read-only: a mount of its own over it, in this test's own namespace.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), data, data}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), data}),
              0);
    ASSERT_FALSE(QFile(data + QStringLiteral("/probe")).open(QIODevice::WriteOnly)) << "the folder takes writes";
    const auto before = filesIn(data);

    startOn(*disk);
    QMessageBox* told = shownAlert();
    ASSERT_TRUE(told) << "nothing said that the library cannot be written";
    EXPECT_EQ(told->text(), localized::text(QStringLiteral("store.ReadOnly")));
    answer(told, Qt::Key_Escape);

    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const QStringList listed = listedTitles();
        EXPECT_TRUE(listed.contains(QStringLiteral("Barley Soup")) && listed.contains(QStringLiteral("Carrot Cake")))
            << "the list shows " << listed.join(u'|').toStdString();
        const auto barley = RecipeObject::findTitle(QStringLiteral("Barley Soup"));
        ASSERT_TRUE(barley);
        openRecipe(barley);
        editTitle(QStringLiteral(" with Thyme"));
        QTest::mouseClick(recipeScreen()->barView()->buttonSave(), Qt::LeftButton);
        QMessageBox* refused = shownAlert();
        ASSERT_TRUE(refused) << "the save was not refused";
        EXPECT_TRUE(refused->informativeText().contains(QStringLiteral("its folder is read-only")))
            << refused->text().toStdString() << ": " << refused->informativeText().toStdString();
        answer(refused, Qt::Key_Return);
        recipeScreen()->cancel();
        settle();
        EXPECT_TRUE(RecipeObject::findTitle(QStringLiteral("Barley Soup"))) << "the recipe changed";
    }
    end();
    EXPECT_EQ(filesIn(data), before) << "the folder changed";
}

// The whole library on a read-only mount, its lock left there by a program that ran before, or
// never made there: the program opens it, says that it cannot be written and shows its recipes;
// and it is still the library's one program, which takes a later start's link, whatever runtime
// folder that start's environment names.
TEST_F(DiskFlow, aLibraryOnAReadOnlyMountOpensAndStaysTheOneProgram)
{
    const auto disk = test::smallDisk(32);
    if (!disk)
        return;
    end();
    startOn(*disk);
    libraryRecipe(QStringLiteral("Barley Soup"));
    end();
    const QString lock = SingleInstance::lockPath();
    ASSERT_TRUE(QFile::exists(lock));
    const auto mountAs = [&](const char* options) {
        return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QString::fromLatin1(options), *disk});
    };
    for (const bool lockLeft : {true, false}) {
        SCOPED_TRACE(lockLeft ? "its lock left there" : "no lock there");
        if (!lockLeft) {
            ASSERT_TRUE(QFile::remove(lock));
        }
        ASSERT_EQ(mountAs("remount,ro"), 0);
        const auto writable = qScopeGuard([&] { mountAs("remount,rw"); });
        ASSERT_FALSE(QFile(*disk + QStringLiteral("/probe")).open(QIODevice::WriteOnly)) << "the disk takes writes";

        startOn(*disk);
        QMessageBox* told = shownAlert();
        ASSERT_TRUE(told) << "nothing said that the library cannot be written";
        EXPECT_EQ(told->text(), localized::text(QStringLiteral("store.ReadOnly")));
        answer(told, Qt::Key_Escape);
        EXPECT_TRUE(listedTitles().contains(QStringLiteral("Barley Soup")));
        EXPECT_TRUE(test::secondStart(runtime, {QStringLiteral("nimo://groceries")}))
            << "a later start did not hand its link over";
        EXPECT_TRUE(test::waitFor([] { return &Content::current() == &Content::shopping(); }));
        {
            // A start of another environment (su, cron), whose runtime folder is another.
            const test::OwnRuntimeFolder elsewhere;
            EXPECT_TRUE(test::secondStart(elsewhere, {QStringLiteral("nimo://calendar")}))
                << "a start with another runtime folder ran as a second program";
        }
        EXPECT_TRUE(test::waitFor([] { return &Content::current() == &Content::calendar(); }));
        end();
    }
}

// A link handed over while the library's folder has dropped says that the library cannot be
// reached, not that the recipe is missing; once the folder is back the same link opens the recipe,
// and one to a recipe that is not there says so.
TEST_F(DiskFlow, aLinkOpenedWhileTheLibrarysFolderIsDownSaysThatItCannotBeReached)
{
    const auto folder = startOnFlakyFolder();
    if (!folder)
        return;
    const auto soup = libraryRecipe(QStringLiteral("Barley Soup"));
    const QUrl link = *pantry::URL::url(soup->id().value_or(QString()));
    const auto opened = [&](const QUrl& url) {
        program->scene()->openURLs({url});
        settle();
        QMessageBox* told = shownAlert(0);
        const QString said = told ? told->text() : QString();
        if (told)
            answer(told, Qt::Key_Return);
        return said;
    };

    folder->drop();
    EXPECT_EQ(opened(link), localized::text(QStringLiteral("recipe.libraryUnreachable")));
    folder->restore();
    EXPECT_EQ(opened(link), QString());
    EXPECT_TRUE(test::waitFor([&] { return recipeScreen()->recipe() && recipeScreen()->recipe()->id() == soup->id(); }))
        << "the recipe was not opened";
    EXPECT_EQ(opened(*pantry::URL::url(QStringLiteral("not-in-the-library"))),
              localized::text(QStringLiteral("recipe.notFoundInCollection")));
    end();
}

// The library lives on a network folder. It drops: a Save says in words that the folder cannot be
// reached and keeps the edit; once the folder is back, the next Save stores it. It stops answering:
// the Save says so in the window while it waits, and is done once the folder answers. Nothing
// stored is lost, and nothing is stored twice.
TEST_F(DiskFlow, aLibraryOnAFolderThatDropsOrStallsSaysSoAndTakesTheSaveOnceItIsBack)
{
    const auto disk = test::smallDisk(32);
    if (!disk)
        return;
    end();
    const QString server = *disk + QStringLiteral("/server");
    const QString mounted = *disk + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(server) && QDir().mkpath(mounted));
    test::FlakyFolder folder(mounted, server);
    ASSERT_TRUE(folder.mounted()) << folder.problem().toStdString();
    startOn(mounted);
    QString title = QStringLiteral("Barley Soup");
    libraryRecipe(title);
    libraryRecipe(QStringLiteral("Carrot Cake"));

    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const auto recipe = RecipeObject::findTitle(title);
        ASSERT_TRUE(recipe);
        openRecipe(recipe);
        const QString added = width == wide ? QStringLiteral(" with Thyme") : QStringLiteral(" and Leek");
        editTitle(added);

        folder.drop();
        clickSave();
        QMessageBox* refused = shownAlert();
        ASSERT_TRUE(refused) << "the save did not fail";
        const QString told = refused->informativeText();
        EXPECT_TRUE(told.contains(QStringLiteral("cannot be reached")) && !told.contains(QStringLiteral("I/O")))
            << told.toStdString();
        answer(refused, Qt::Key_Return);
        ASSERT_TRUE(recipeScreen()->isEditingRecipe()) << "the edit was dropped";

        folder.restore();
        clickSave();
        ASSERT_TRUE(test::waitFor([] { return !recipeScreen()->isEditingRecipe(); })) << "the save did not end";
        EXPECT_FALSE(shownAlert(0)) << shownAlert(0)->informativeText().toStdString();
        title += added;
        EXPECT_TRUE(RecipeObject::findTitle(title)) << "the edit was not stored";

        editTitle(QStringLiteral(" Stew"));
        folder.stall();
        clickSave();
        EXPECT_TRUE(test::waitFor([&] { return !statusShown().isEmpty(); }, 30000))
            << "nothing said that the save waits";
        EXPECT_EQ(statusShown(), localized::text(QStringLiteral("store.SaveWaiting")));
        EXPECT_GT(folder.waiting(), 0) << "the save did not wait for the folder";
        EXPECT_TRUE(recipeScreen()->isEditingRecipe());
        folder.restore();
        ASSERT_TRUE(test::waitFor([] { return !recipeScreen()->isEditingRecipe(); })) << "the save did not end";
        EXPECT_TRUE(test::waitFor([&] { return statusShown().isEmpty(); })) << "the wait is still told";
        title += QStringLiteral(" Stew");
        EXPECT_TRUE(RecipeObject::findTitle(title)) << "the edit was not stored";
    }

    end();
    startOn(mounted);
    QStringList stored;
    for (const auto& recipe : Store::shared().viewContext()->fetch(platform::FetchRequest("RecipeObject")).objects)
        stored << recipe->string(QStringLiteral("title")).value_or(QString());
    stored.sort();
    EXPECT_EQ(stored, (QStringList{title, QStringLiteral("Carrot Cake")}));
    end();
}

// The folder stops answering while the user marks a recipe or deletes one: each is taken at
// once, the window goes on answering and says that the save waits, and the change is stored and
// shown once the folder answers again.
TEST_F(DiskFlow, marksAndDeletesMadeWhileTheFolderStallsLeaveTheWindowAnswering)
{
    const auto folder = startOnFlakyFolder();
    if (!folder)
        return;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const QString title = width == wide ? QStringLiteral("Barley Soup") : QStringLiteral("Carrot Cake");
        const auto recipe = libraryRecipe(title);
        openRecipe(recipe);
        const struct {
            const char* what;
            std::function<void()> make;
            std::function<bool()> stored;
        } changes[] = {
            {"favourite", [&] { key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier); },
             [&] { return recipe->favorite(); }},
            {"want to cook", [&] { key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); },
             [&] { return recipe->wantToCook(); }},
            {"delete",
             [&] {
                 ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral(".Recipe")), QStringLiteral("Delete…")));
                 clickAnswer(QStringLiteral("Delete"));
             },
             [&] { return !RecipeObject::findTitle(title); }},
        };
        for (const auto& change : changes) {
            SCOPED_TRACE(change.what);
            folder->stall();
            change.make();
            // Here only when the window took the change without waiting for the folder.
            EXPECT_TRUE(test::waitFor([&] { return folder->waiting() > 0; }))
                << "the change waited for the folder before the window went on";
            EXPECT_TRUE(test::waitFor([&] { return !statusShown().isEmpty(); }, 30000))
                << "nothing said that the save waits";
            EXPECT_EQ(statusShown(), localized::text(QStringLiteral("store.SaveWaiting")));
            EXPECT_FALSE(change.stored()) << "shown as stored before the folder took it";
            folder->restore();
            EXPECT_TRUE(test::waitFor(change.stored)) << "the change was not stored";
            EXPECT_TRUE(test::waitFor([&] { return statusShown().isEmpty(); })) << "the wait is still told";
            EXPECT_FALSE(shownAlert(0)) << shownAlert(0)->informativeText().toStdString();
        }
        EXPECT_TRUE(test::waitFor([&] { return !showsRecipe(recipe); })) << "the deleted recipe is still shown";
    }
    end();
}

// A recipe being edited is deleted while the folder does not answer: it stays shown until the
// delete is stored, but its edit is not offered again meanwhile, and what the user confirmed is
// what the library holds, also after a restart.
TEST_F(DiskFlow, aRecipeWhoseDeleteWaitsIsNotEditedAgainAndStaysDeleted)
{
    const auto folder = startOnFlakyFolder();
    if (!folder)
        return;
    const QString edited = QStringLiteral(" Stew");
    const QStringList titles = {QStringLiteral("Deleted Soup"), QStringLiteral("Deleted Pie")};
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const QString title = titles[width == wide ? 0 : 1];
        const auto recipe = libraryRecipe(title);
        openRecipe(recipe);
        editTitle(edited);
        folder->stall();
        ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral(".Recipe")), QStringLiteral("Delete…")));
        clickAnswer(QStringLiteral("Delete"));
        ASSERT_TRUE(test::waitFor([&] { return folder->waiting() > 0; }));
        ASSERT_TRUE(showsRecipe(recipe));
        EXPECT_FALSE(recipeScreen()->isEditingRecipe());

        ASSERT_TRUE(withMenu([&] { QTest::mouseClick(window->menuBar(), Qt::LeftButton, {}, recipeMenuCentre()); },
                             [](QMenu* menu) {
                                 for (QAction* each : menu->actions()) {
                                     if (each->text().remove(u'&').startsWith(localized::text(QStringLiteral(".Edit")))) {
                                         EXPECT_FALSE(each->isEnabled()) << "Edit is offered";
                                     }
                                 }
                                 menu->close();
                             }));
        key(Qt::Key_E, Qt::ControlModifier);
        EXPECT_FALSE(recipeScreen()->isEditingRecipe()) << "offered for editing while its delete waits";
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : window, QStringLiteral(" Again"));
        key(Qt::Key_S, Qt::ControlModifier);

        folder->restore();
        EXPECT_TRUE(test::waitFor([&] { return !showsRecipe(recipe); })) << "the deleted recipe is still shown";
        settle();
        EXPECT_FALSE(shownAlert(0));
        for (const QString& each : {title, title + edited, title + QStringLiteral(" Again")})
            EXPECT_FALSE(RecipeObject::findTitle(each)) << each.toStdString();
        EXPECT_FALSE(listedTitles().contains(title));
    }
    end();
    startOn(*disk + QStringLiteral("/home"));
    for (const QString& each : titles)
        EXPECT_FALSE(RecipeObject::findTitle(each)) << each.toStdString() << " came back";
    end();
}

// A Save still under way when the user leaves the recipe (another recipe picked in the wide
// window, a new one started in the narrow one): nothing asks about unsaved changes, and the
// command goes on once the save is stored.
TEST_F(DiskFlow, leavingARecipeWhileItsSaveIsUnderWayWaitsForTheSaveInsteadOfAsking)
{
    const auto folder = startOnFlakyFolder();
    if (!folder)
        return;
    const auto other = libraryRecipe(QStringLiteral("Carrot Cake"));
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const QString title = width == wide ? QStringLiteral("Barley Soup") : QStringLiteral("Leek Pie");
        const auto recipe = libraryRecipe(title);
        openRecipe(recipe);
        editTitle(QStringLiteral(" Stew"));
        folder->stall();
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(recipeScreen()->isEditingRecipe()) << "the save ended without the folder";
        if (width == wide)
            QTest::mouseClick(recipes().list()->rows()->collectionView()->viewport(), Qt::LeftButton, {},
                              rowCentre(other));
        else
            key(Qt::Key_N, Qt::ControlModifier);
        settle();
        EXPECT_FALSE(shownAlert(0)) << "asked while the save was under way: " << shownAlert(0)->text().toStdString();
        folder->restore();
        ASSERT_TRUE(test::waitFor([&] { return !showsRecipe(recipe); })) << "the command never went on";
        EXPECT_FALSE(shownAlert(0)) << "asked once the save had ended: " << shownAlert(0)->text().toStdString();
        if (width == wide) {
            EXPECT_TRUE(showsRecipe(other));
        }
        EXPECT_TRUE(RecipeObject::findTitle(title + QStringLiteral(" Stew"))) << "the edit was not stored";
    }
    end();
}

// The disk fills while a large collection is staged: the alert that says so comes up with the
// keyboard and no empty review comes with it, as nothing was staged. Handed to the program while
// the review of an earlier file is open, the same alert comes up over that review, which keeps its
// recipe.
TEST_F(DiskFlow, anImportThatFillsTheDiskSaysSoInFrontOfEverythingWithTheKeyboard)
{
    const auto disk = test::smallDisk(16);
    if (!disk)
        return;
    end();
    startOn(*disk);
    QList<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 24; ++i) {
        pantry::Recipe::JSON json;
        json.setId(QStringLiteral("large-%1").arg(i));
        json.setTitle(QStringLiteral("Large %1").arg(i));
        json.setImages({test::noisePicture(600).toBase64()});
        entries.append({QStringLiteral("%1.nimorecipe").arg(i), json.encode().value()});
    }
    const QString archive = test::zip(files.file(QStringLiteral("Large.nimorecipes")), entries, false);
    const auto toldOfAFullDisk = [&](QWidget* over) {
        QMessageBox* told = shownAlert(120000);
        ASSERT_TRUE(told) << "nothing said that the disk is full";
        EXPECT_EQ(told->text(), localized::text(QStringLiteral("document.OpenFailed")));
        EXPECT_TRUE(told->informativeText().contains(QStringLiteral("there is no room left on its disk")))
            << told->informativeText().toStdString();
        EXPECT_EQ(told->parentWidget(), over->window()) << "the alert is not in front";
        EXPECT_TRUE(QTest::qWaitForWindowActive(told, 5000)) << "the alert has no keyboard";
        answer(told, Qt::Key_Return);
    };
    const auto pick = [&](const QString& path) {
        key(Qt::Key_O, Qt::ControlModifier);
        auto* picker = shownWindow<QFileDialog>();
        ASSERT_TRUE(picker) << "no file picker came up";
        test::chooseFiles(picker, {path});
    };

    int picked = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        pick(archive);
        toldOfAFullDisk(window);
        EXPECT_FALSE(Importer::currentReview() && Importer::currentReview()->isVisible())
            << "a review of nothing came up";

        pantry::Recipe::JSON small;
        small.setId(QStringLiteral("small-%1").arg(++picked));
        small.setTitle(QStringLiteral("Barley Soup %1").arg(picked));
        QFile file(files.file(QStringLiteral("Small %1.nimorecipe").arg(picked)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(small.encode().value());
        file.close();
        pick(file.fileName());
        ASSERT_TRUE(test::waitFor([] { return Importer::currentReview() && Importer::currentReview()->isVisible(); }));
        DocumentRecipesViewController* review = Importer::currentReview();
        ASSERT_TRUE(test::waitFor([&] { return review->rows().size() == 1; }));
        // The desktop hands the large collection to the program, as when it is opened elsewhere.
        program->scene()->openURLs({QUrl::fromLocalFile(archive)});
        toldOfAFullDisk(review);
        EXPECT_EQ(review->rows().size(), 1u);
        closeOtherWindows();
    }
}

} // namespace

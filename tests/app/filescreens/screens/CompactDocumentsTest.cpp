// Opened files in a narrow window, driven as a user does: the Recipes sheet's Import leads to
// the review of the files, which is ticked, cancelled, opened again and imported over the
// narrow window, and keeps what the user chose while the window crosses the compact width.
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/filescreens/Install.h"
#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipesContent.h"
#include "app/shell/AppServices.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SceneDelegate.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SheetViewController.h"
#include "app/shell/URLHandler.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/DocumentObjects.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "platform/ui/Animator.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/files/files/FilesFixture.h"
#include "tests/support/FilePickers.h"
#include "tests/support/ForgetWindowState.h"
#include "tests/support/RecordingAlerts.h"

#include "tests/support/Wait.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTest>

using namespace nimo;
using namespace nimo::test;

namespace {

constexpr int narrow = 390;
constexpr int wide = 1100;

class CompactDocumentsTest : public FilesFixture {
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        platform::Animator::setAnimationsEnabled(false);
        savedServices = AppServices::shared();
        test::forgetWindowState();
        Content::reset();
        alerts = &RecordingAlerts::install();
        installLibrary();
        installFiles();
    }

    void TearDown() override
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != root)
                window->close();
        delete root;
        flush();
        RecordingAlerts::uninstall();
        AppServices::shared() = savedServices;
        Content::reset();
        pantry::Appearance::prefersCompactAppearance() = false;
        FilesFixture::TearDown();
    }

    void show(int width)
    {
        root = new RootViewController;
        root->resize(width, 700);
        root->show();
        flush();
    }

    // The window closed and the program started again over empty stores, for the next case.
    void startAgain()
    {
        delete root;
        Content::reset();
        replaceStores();
        platform::Defaults::standard().remove(Content::currentKey);
        installLibrary();
        installFiles();
    }

    void resize(int width)
    {
        root->resize(width, 700);
        flush();
    }

    void flush()
    {
        for (int i = 0; i < 3; ++i) {
            settle();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    RecipesContent& recipes() { return static_cast<RecipesContent&>(Content::recipes()); }

    QString collection(const QString& name, const QStringList& titles)
    {
        QList<std::pair<QString, QByteArray>> entries;
        for (int i = 0; i < titles.size(); ++i)
            entries.append({QStringLiteral("%1.nimorecipe").arg(titles[i]),
                            record(name + QString::number(i), titles[i]).encode().value()});
        return zip(files.file(name), entries);
    }

    // Pulls up the sheet from the list's "…" and clicks its Import row, as a user does.
    QFileDialog* pickFromTheSheet()
    {
        QTest::mouseClick(recipes().list()->moreButton(), Qt::LeftButton);
        flush();
        SheetBar* bar = root->compactController()->sheetBar();
        EXPECT_TRUE(bar->isExpanded());
        ItemList* items = bar->contentController()->list();
        const auto key = items->key(QStringLiteral("recipes.import"));
        EXPECT_TRUE(key);
        if (!key)
            return nullptr;
        platform::SnapshotListView* view = items->view();
        const QModelIndex index = view->model()->index(view->rows()->row(*key), 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        flush();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<QFileDialog*>(window); picker && picker->isVisible())
                return picker;
        ADD_FAILURE() << "no file picker";
        return nullptr;
    }

    void pick(QFileDialog* picker, const QString& path)
    {
        ASSERT_TRUE(picker);
        test::chooseFiles(picker, {path});
        flush();
    }

    // The review's rows as the user reads them: a tick or a ring, and the title.
    QStringList shownRows() const
    {
        QStringList shown;
        DocumentRecipesViewController* review = Importer::currentReview();
        if (!review || !review->isVisible())
            return shown;
        for (const auto& row : review->rows())
            shown << QString(row->existing() || row->importing() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
                         row->title().value_or(QString());
        return shown;
    }

    void clickRow(const QString& title)
    {
        DocumentRecipesViewController* review = Importer::currentReview();
        ASSERT_TRUE(review);
        for (const auto& row : review->rows())
            if (row->title() == title) {
                auto* view = review->collectionView();
                const QModelIndex index = review->modelIndex(row->objectID());
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                flush();
                return;
            }
        ADD_FAILURE() << "no row " << title.toStdString();
    }

    // Import, then the result the review leaves behind once it has gone.
    void importTicked(DocumentRecipesViewController* review)
    {
        QTest::mouseClick(review->importButton(), Qt::LeftButton);
        flush();
        driver->advance(0.2);
        flush();
    }

    QWidget* onTop() const
    {
        WindowNavigationController* stack = root->compactContainerController();
        return stack ? stack->topContentController() : nullptr;
    }

    std::vector<std::shared_ptr<DocumentObject>> staged() const
    {
        return LocalStore::shared().viewContext()->fetch<DocumentObject>(DocumentObject::fetchRequest()).objects;
    }

    QStringList library() const
    {
        QStringList titles;
        for (const auto& recipe : Store::shared().viewContext()->fetch<RecipeObject>(platform::FetchRequest(QStringLiteral("RecipeObject"))).objects)
            titles << recipe->title().value_or(QString());
        titles.sort();
        return titles;
    }

    // Reaches the file picker as a user does: the sheet's Import row in a narrow window, the
    // File menu's Import Recipes… in a wide one.
    QFileDialog* openPicker()
    {
        if (root->compactController())
            return pickFromTheSheet();
        root->importCommand()->trigger();
        flush();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<QFileDialog*>(window); picker && picker->isVisible())
                return picker;
        ADD_FAILURE() << "no file picker";
        return nullptr;
    }

    QStringList listedRecipes()
    {
        QStringList titles;
        for (const auto& object : recipes().list()->objects())
            titles << object->title().value_or(QString());
        titles.sort();
        return titles;
    }

    void clickRecipe(const QString& title)
    {
        RecipeListController* list = recipes().list();
        for (const QString& uri : list->rows()->snapshot().itemIdentifiers())
            if (list->object(uri)->title() == title) {
                auto* view = list->rows()->collectionView();
                const QModelIndex index = list->rows()->modelIndex(uri);
                view->scrollTo(index);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                flush();
                return;
            }
        ADD_FAILURE() << "no recipe " << title.toStdString();
    }

    QString shownRecipe()
    {
        RecipeController* screen = recipes().recipe();
        const auto recipe = screen->recipe();
        return recipe && !screen->isEmpty() ? recipe->title().value_or(QString()) : QString();
    }

    // Where the recipe screen stands: over the narrow window's layout, or in the wide one's column.
    void expectRecipeScreenInItsLayout()
    {
        RecipeController* screen = recipes().recipe();
        EXPECT_TRUE(screen->isVisible());
        if (root->compactController())
            EXPECT_EQ(onTop(), screen);
        else
            EXPECT_TRUE(root->regularController()->isAncestorOf(screen));
    }

    QString lastAlertTitle() const { return alerts->shown.empty() ? QString() : alerts->shown.back().alertSpec.title; }

    AppServices savedServices;
    RecordingAlerts* alerts = nullptr;
    QPointer<RootViewController> root;
};

// The review comes over either layout, is ticked, cancelled and opened again, and imports what
// stays ticked; the imported recipes are in the list and open from it.
TEST_F(CompactDocumentsTest, openedFilesAreReviewedCancelledReviewedAgainAndImported)
{
    for (const int width : {narrow, wide}) {
        SCOPED_TRACE(width);
        show(width);
        const QString file =
            collection(QStringLiteral("Two-%1.nimorecipes").arg(width), {QStringLiteral("Apple"), QStringLiteral("Bread")});
        pick(openPicker(), file);
        DocumentRecipesViewController* review = Importer::currentReview();
        ASSERT_TRUE(review);
        EXPECT_EQ(shownRows(), (QStringList{"[x] Apple", "[x] Bread"}));
        EXPECT_TRUE(review->window()->isModal());
        EXPECT_EQ(review->window()->parentWidget(), root.data()) << "the review stays with its window";
        EXPECT_TRUE(root->screen()->availableGeometry().contains(review->window()->geometry()));
        if (width == narrow) {
            EXPECT_FALSE(root->compactController()->sheetBar()->isExpanded()) << "the sheet made way";
            EXPECT_EQ(onTop(), nullptr);
        }

        clickRow(QStringLiteral("Apple"));
        EXPECT_EQ(shownRows(), (QStringList{"[ ] Apple", "[x] Bread"}));
        EXPECT_EQ(review->importButton()->title(), QStringLiteral("Import 1 recipe"));
        QTest::mouseClick(review->cancelButton(), Qt::LeftButton);
        flush();
        EXPECT_EQ(Importer::currentReview(), nullptr);
        driver->advance(0.2);
        flush();
        EXPECT_TRUE(staged().empty()) << "cancelling puts the files away";
        EXPECT_TRUE(library().isEmpty());
        EXPECT_EQ(&Content::current(), &recipes());

        // The same file again: a fresh review, every recipe ticked again.
        pick(openPicker(), file);
        review = Importer::currentReview();
        ASSERT_TRUE(review);
        EXPECT_EQ(shownRows(), (QStringList{"[x] Apple", "[x] Bread"}));
        importTicked(review);
        EXPECT_EQ(lastAlertTitle(), QStringLiteral("Imported 2 recipes."));
        EXPECT_TRUE(staged().empty());
        EXPECT_EQ(listedRecipes(), (QStringList{"Apple", "Bread"}));
        clickRecipe(QStringLiteral("Bread"));
        EXPECT_EQ(shownRecipe(), QStringLiteral("Bread"));
        expectRecipeScreenInItsLayout();

        startAgain();
    }
}

// A file handed to the program while a new recipe is edited: the review comes over the edit,
// and both keep what the user did while the window crosses the compact width both ways.
TEST_F(CompactDocumentsTest, crossingTheCompactWidthKeepsTheReviewAndTheEditBehindIt)
{
    for (const int start : {narrow, wide}) {
        SCOPED_TRACE(start);
        show(start);
        root->newRecipe();
        flush();
        RecipeController* screen = recipes().recipe();
        screen->recipe()->setTitle(QStringLiteral("Plum Cake"));
        screen->setHasEditingChanges(true);

        SceneDelegate scene;
        scene.openURLs({QUrl::fromLocalFile(
            collection(QStringLiteral("Sweets-%1.nimorecipes").arg(start), {QStringLiteral("Cake"), QStringLiteral("Pie")}))});
        // The file is copied away from the window before the review comes up.
        ASSERT_TRUE(test::waitFor([&] {
            flush();
            return Importer::currentReview() != nullptr;
        }));
        QPointer<DocumentRecipesViewController> review = Importer::currentReview();
        clickRow(QStringLiteral("Pie"));

        const int other = start == narrow ? wide : narrow;
        for (const int width : {other, start, other}) {
            resize(width);
            EXPECT_EQ(Importer::currentReview(), review.data()) << width;
            EXPECT_EQ(shownRows(), (QStringList{"[x] Cake", "[ ] Pie"})) << width;
            EXPECT_TRUE(screen->isEditingRecipe());
            EXPECT_TRUE(screen->hasEditingChanges());
            EXPECT_EQ(shownRecipe(), QStringLiteral("Plum Cake"));
            expectRecipeScreenInItsLayout();
        }

        importTicked(review);
        EXPECT_EQ(lastAlertTitle(), QStringLiteral("Imported 1 recipe."));
        EXPECT_TRUE(library().contains(QStringLiteral("Cake")));
        EXPECT_FALSE(library().contains(QStringLiteral("Pie")));
        EXPECT_TRUE(screen->isEditingRecipe()) << "the import leaves the edit alone";
        EXPECT_EQ(shownRecipe(), QStringLiteral("Plum Cake"));

        // The imported recipe's link shows it, once the edit is given up.
        screen->cancel();
        flush();
        const auto cake = RecipeObject::find(QStringLiteral("Sweets-%1.nimorecipes0").arg(start));
        ASSERT_TRUE(cake);
        URLHandler::shared().handle(*pantry::URL::url(*cake->id()));
        EXPECT_TRUE(test::waitFor([&] {
            flush();
            return shownRecipe() == QStringLiteral("Cake");
        })) << shownRecipe().toStdString();
        expectRecipeScreenInItsLayout();

        startAgain();
    }
}

// The documents section has no tab: in a narrow window it leads to the Recipes tab, whether it
// was in front when the program last ended or is made current later.
TEST_F(CompactDocumentsTest, theDocumentsSectionLeadsToRecipesInTheNarrowWindow)
{
    for (const bool restored : {true, false}) {
        SCOPED_TRACE(restored);
        if (restored)
            platform::Defaults::standard().set(Content::currentKey, Content::Id::documents);
        show(narrow);
        if (!restored)
            Content::setCurrent(Content::documents());
        flush();
        EXPECT_EQ(&Content::current(), &recipes());
        EXPECT_EQ(root->compactController()->selectedIndex(), 0);
        EXPECT_TRUE(recipes().list()->isVisible());
        startAgain();
    }
}

} // namespace

// Recipe files reach the review through the program's own file picker, whichever way the user
// opens it and however the file is chosen in it: a typed path, the Open button, a double-click.
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipesContent.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/ItemList.h"
#include "app/shell/Localized.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SheetViewController.h"
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "framework/model/RecipeJSON.h"
#include "framework/ui/Button.h"
#include "platform/objects/Context.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/FilePickers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZipFiles.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QUuid>

using namespace nimo;

namespace {

// How the picker is brought up. listMore stands for two routes, which open() tells apart: a menu
// in the wide window and the sheet in the narrow one.
enum class Opening { fileMenu, keys, listMore };
// A typed path names the file from any folder; the other two need the picker to be in the file's
// folder, with the file listed.
enum class Choosing { typedPath, openButton, doubleClick };

// Each case writes a file into the temporary folder, brings up the picker with open, chooses the
// file with pick and then looks at Importer's current review. The helpers assert for themselves,
// but a failed ASSERT leaves only the helper, so the test checks again that a picker and a review
// have appeared. The order matters: the picker must have closed before the review is used, and the
// review must be cancelled and emptied before the next case.
class ImportFromMenuTest : public test::WholeProgram {
protected:
    // Each call draws a new id, so the 500 soups of an archive are different recipes, although
    // their ingredients are the same.
    QByteArray record(const QString& title) const
    {
        pantry::Recipe::JSON json;
        json.setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        json.setTitle(title);
        json.setIngredients(QStringLiteral("1 onion\n2 l water"));
        return json.encode().value();
    }

    // The file is closed when the function returns, so its content is on disk before the picker
    // gets the path.
    QString singleFile()
    {
        QFile file(files.file(QStringLiteral("Onion Soup.nimorecipe")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(record(QStringLiteral("Onion Soup")));
        return file.fileName();
    }

    // The entries are numbered from 0: a count of 500 gives "Soup 0" to "Soup 499". The archive's
    // name is the same each time.
    QString archive(int count)
    {
        QList<std::pair<QString, QByteArray>> entries;
        for (int i = 0; i < count; ++i)
            entries.append({QStringLiteral("Soup %1.nimorecipe").arg(i), record(QStringLiteral("Soup %1").arg(i))});
        return test::zip(files.file(QStringLiteral("Soups.nimorecipes")), entries);
    }

    // The cast isn't checked; it relies on the recipes section being a RecipesContent.
    RecipeListController* list() const { return static_cast<RecipesContent&>(Content::recipes()).list(); }

    void open(Opening opening)
    {
        // The File menu and the wide window's menu are searched for this text, so it must match
        // their entry, ellipsis included. The sheet's row is found by its key.
        const QString import = localized::withEllipsis(QStringLiteral("recipes.Import"));
        switch (opening) {
        case Opening::fileMenu:
            ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral("menu.File")), import));
            return;
        case Opening::keys:
            key(Qt::Key_O, Qt::ControlModifier);
            return;
        case Opening::listMore:
            // The same button does different things in the two layouts, and the compact controller
            // exists only in the narrow one.
            if (root()->compactController()) {
                // Narrow, the list's "…" pulls up the sheet with the section's actions.
                QTest::mouseClick(list()->moreButton(), Qt::LeftButton);
                settle();
                SheetBar* bar = root()->compactController()->sheetBar();
                ASSERT_TRUE(bar->isExpanded());
                ItemList* items = bar->contentController()->list();
                const auto row = items->key(QStringLiteral("recipes.import"));
                ASSERT_TRUE(row);
                platform::SnapshotListView* view = items->view();
                clickIndex(view, view->model()->index(view->rows()->row(*row), 0));
            } else {
                ASSERT_TRUE(choose([&] { QTest::mouseClick(list()->moreButton(), Qt::LeftButton); }, import));
            }
            return;
        }
    }

    // The shown list of the picker's folder (in list or detail view), and the row of a file in
    // it once listed.
    static QModelIndex fileRow(QFileDialog* picker, const QString& name, QAbstractItemView** shownView)
    {
        QModelIndex found;
        test::waitFor([&] {
            for (auto* view : picker->findChildren<QAbstractItemView*>()) {
                // QFileDialog's own object names for its two folder views. They set them apart
                // from its other item views, such as the side bar, and only the visible one can be
                // clicked.
                const bool folderView = view->objectName() == u"listView" || view->objectName() == u"treeView";
                if (!folderView || !view->isVisible())
                    continue;
                // The model holds a whole tree of folders, so the rows are counted under the
                // view's root, which is the folder shown.
                const QModelIndex parent = view->rootIndex();
                for (int row = 0; row < view->model()->rowCount(parent); ++row) {
                    const QModelIndex index = view->model()->index(row, 0, parent);
                    if (index.data().toString() == name) {
                        found = index;
                        *shownView = view;
                    }
                }
            }
            // The picker may list the folder's files after a delay, hence the tries. On a time-out
            // the index stays invalid and shownView is left untouched, so callers must test the
            // index first.
            return found.isValid();
        });
        return found;
    }

    void pick(QFileDialog* picker, Choosing choosing, const QString& path)
    {
        if (choosing == Choosing::typedPath) {
            test::chooseFiles(picker, {path});
            return;
        }
        // Into the file's folder first, as a user types or walks there.
        test::typeIntoPicker(picker, QFileInfo(path).absolutePath());
        // Until the picker has changed folder, its view still shows the old one, where the file
        // would be looked for in vain.
        ASSERT_TRUE(test::waitFor([&] { return picker->directory() == QFileInfo(path).absoluteDir(); }));
        QAbstractItemView* view = nullptr;
        const QModelIndex row = fileRow(picker, QFileInfo(path).fileName(), &view);
        ASSERT_TRUE(row.isValid()) << "the picker lists " << path.toStdString();
        const QPoint at = view->visualRect(row).center();
        if (choosing == Choosing::doubleClick) {
            doubleClick(view->viewport(), at);
            return;
        }
        // A single click only selects the row; the Open button is then expected to be enabled for
        // it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        auto* buttons = picker->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        QPushButton* openButton = buttons->button(QDialogButtonBox::Open);
        ASSERT_TRUE(openButton && openButton->isEnabled());
        QTest::mouseClick(openButton, Qt::LeftButton);
        settle();
    }

    test::TempFolder files;
};

TEST_F(ImportFromMenuTest, aFileChosenInThePickerComesToTheReview)
{
    // The six cases use each way of opening and each way of choosing once per width, in place of
    // the 36 combinations with both file sizes.
    const struct Case {
        const char* what;
        int width;
        Opening opening;
        Choosing choosing;
        int recipes;
    } cases[] = {
        {"wide, File menu, typed path and Enter, one recipe", wide, Opening::fileMenu, Choosing::typedPath, 1},
        {"wide, Ctrl+O, the Open button, an archive of 500", wide, Opening::keys, Choosing::openButton, 500},
        {"wide, the list's more menu, a double-click, one recipe", wide, Opening::listMore, Choosing::doubleClick, 1},
        {"narrow, the list's more button, typed path and Enter, an archive of 500", narrow, Opening::listMore,
         Choosing::typedPath, 500},
        {"narrow, Ctrl+O, a double-click, an archive of 500", narrow, Opening::keys, Choosing::doubleClick, 500},
        {"narrow, File menu, the Open button, one recipe", narrow, Opening::fileMenu, Choosing::openButton, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resize(c.width, 800);
        // The number of recipes also settles the kind of file: one makes a single recipe file,
        // more make an archive.
        const QString path = c.recipes == 1 ? singleFile() : archive(c.recipes);
        open(c.opening);
        auto* picker = shownWindow<QFileDialog>();
        ASSERT_TRUE(picker) << "no file picker came up";
        pick(picker, c.choosing, path);
        EXPECT_TRUE(test::waitFor([] { return !shownWindow<QFileDialog>(0); })) << "the picker closes";

        ASSERT_TRUE(test::waitFor([] { return Importer::currentReview() && Importer::currentReview()->isVisible(); },
                                  60000))
            << "no review of the chosen file";
        DocumentRecipesViewController* review = Importer::currentReview();
        // The review can be visible before its rows are in, so their number is awaited before the
        // button's title, which depends on it, is compared.
        ASSERT_TRUE(test::waitFor([&] { return int(review->rows().size()) == c.recipes; }));
        EXPECT_EQ(review->importButton()->title(), DocumentRecipesViewController::importButtonTitle(c.recipes));
        QTest::mouseClick(review->cancelButton(), Qt::LeftButton);
        // Closed, the review puts away what it showed.
        ASSERT_TRUE(test::waitFor([] {
            return LocalStore::shared().viewContext()->fetch<DocumentObject>(DocumentObject::fetchRequest()).objects.empty();
        }));
        // Removed only after the review has let go of its recipes, so that the next case with the
        // same file name starts afresh.
        QFile::remove(path);
    }
}

} // namespace

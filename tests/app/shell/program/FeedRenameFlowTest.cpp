// A feed renamed with Edit Feed… from its row in the sidebar, or from the narrow window's
// sheet, names its list at once: its title, an open search and the empty list's message read
// the new name, in the wide and the narrow window and across a resize; so do the rows of its
// recipes among all feeds'.
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedsContent.h"
#include "app/library/EditViewController.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/ItemList.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SheetViewController.h"
#include "app/shell/SourceViewController.h"
#include "app/store/FeedObjects.h"
#include "framework/ui/Button.h"
#include "framework/ui/MessageViews.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace nimo;

namespace {

class FeedRenameFlow : public test::WholeProgram {
protected:
    // Edit Feed… from the row's menu, the new name typed over the old one, and Save.
    void rename(const QString& from, const QString& to)
    {
        ItemList* rows = sidebarRows();
        platform::SnapshotListView* view = rows->view();
        ASSERT_TRUE(choose([&] { rightClick(view->viewport(), rowCentre(rows, from)); }, QStringLiteral("Edit Feed…")));
        EditViewController* editor = shownWidget<EditViewController>();
        ASSERT_TRUE(editor) << "no editor came";
        QLineEdit* field = editor->textField();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, to);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !editor || !editor->isVisible(); }));
        settle();
        if (SheetBar* bar = root()->compactController() ? root()->compactController()->sheetBar() : nullptr) {
            key(Qt::Key_Escape);
            ASSERT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
        }
    }

    // Whether the list names the feed where the user reads it: the list's title, an open
    // search and the message of the empty list.
    static bool shows(const QString& title)
    {
        const bool searching = !feedList()->scopeButtons().isEmpty() && feedList()->scopeButtons().first()->isVisible();
        const QString placeholder = searching ? QStringLiteral("Search in ") + title : QStringLiteral("Search");
        return feedList()->windowTitle() == title && feedList()->searchField()->placeholderText() == placeholder &&
               feedList()->messageView()->isVisible() && feedList()->messageView()->text() == title;
    }
};

TEST_F(FeedRenameFlow, aRenamedFeedNamesItsListAtOnceInEveryWindow)
{
    subscribedFeed(QStringLiteral("Weeknight Soups"));
    chooseFeed(QStringLiteral("Weeknight Soups"));
    ASSERT_TRUE(test::waitFor([] { return shows(QStringLiteral("Weeknight Soups")); }));
    rename(QStringLiteral("Weeknight Soups"), QStringLiteral("Winter Soups"));
    EXPECT_TRUE(shows(QStringLiteral("Winter Soups")))
        << feedList()->searchField()->placeholderText().toStdString() << " / "
        << feedList()->messageView()->text().value_or(QString()).toStdString();
    resize(narrow, 800);
    EXPECT_TRUE(test::waitFor([] { return feedList()->isVisible() && shows(QStringLiteral("Winter Soups")); }));

    rename(QStringLiteral("Winter Soups"), QStringLiteral("Summer Salads"));
    EXPECT_TRUE(shows(QStringLiteral("Summer Salads")))
        << feedList()->searchField()->placeholderText().toStdString() << " / "
        << feedList()->messageView()->text().value_or(QString()).toStdString();
    resize(wide, 800);
    EXPECT_TRUE(test::waitFor([] { return feedList()->isVisible() && shows(QStringLiteral("Summer Salads")); }));
}

// The rows of all feeds name each recipe's feed: a renamed one at once.
TEST_F(FeedRenameFlow, theRowsOfARenamedFeedReadItsNewName)
{
    const auto feed = subscribedFeed(QStringLiteral("Harvest Table"));
    feedRecipe(feed, QStringLiteral("Pumpkin soup"));
    const auto rowNames = [](const QString& name) {
        for (const test::DrawnItem& each : test::drawnItems(feedList()->rows()->collectionView()->viewport()))
            if (each.kind == test::DrawnItem::Kind::text && each.text.contains(name))
                return true;
        return false;
    };
    const QStringList names{QStringLiteral("Harvest Table"), QStringLiteral("Autumn Table"),
                            QStringLiteral("Winter Table")};
    for (int i = 1; i < names.size(); ++i) {
        const bool wideWindow = i == 1;
        SCOPED_TRACE(wideWindow ? "wide" : "narrow");
        resize(wideWindow ? wide : narrow, 800);
        chooseFeed(names[i - 1]);
        chooseFeed(QStringLiteral("Feeds"));
        ASSERT_TRUE(test::waitFor([&] { return rowNames(names[i - 1]); })) << "the row does not name its feed";
        rename(names[i - 1], names[i]);
        EXPECT_TRUE(test::waitFor([&] { return rowNames(names[i]) && !rowNames(names[i - 1]); }))
            << "the row keeps the old name";
    }
}

} // namespace

// The sidebar's rows under the pointer: a category's menu sets its edit entries off from the
// list's; Add Feed… from the Feeds row's menu leaves no window behind once the feed is added or
// the sheet is dismissed; a recipe dragged from the list over the rows shows the row it would
// land on, and only while it is over it; dropped back onto the list it imports nothing.
#include "app/browser/AddFeedViewController.h"
#include "app/planning/CalendarController.h"
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/shell/SidebarDrop.h"
#include "framework/ui/Color.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/LocalHttpServer.h"

#include <QDrag>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

using namespace nimo;

namespace {

class SidebarRowActionsFlow : public test::WholeProgram {
protected:
    // The centre of the row of the sidebar the window shows for the item, scrolled into sight.
    QPoint itemCentre(ItemList* rows, const QString& itemId)
    {
        std::optional<quint64> key;
        EXPECT_TRUE(test::waitFor([&] { return (key = rows->key(itemId)).has_value(); }))
            << "no row " << itemId.toStdString();
        if (!key)
            return {};
        const QModelIndex index = rows->view()->rows()->index(rows->view()->rows()->row(*key));
        rows->view()->scrollTo(index);
        return rows->view()->visualRect(index).center();
    }

    // The shown windows besides the program's own, by class.
    QStringList otherWindows() const
    {
        QStringList shown;
        for (QWidget* each : QApplication::topLevelWidgets())
            if (each != window && each->isVisible())
                shown << QString::fromLatin1(each->metaObject()->className());
        return shown;
    }

    // What a press and a move on the recipe's row in the list start dragging. The system's drag
    // loop does not run offscreen: the drag the list starts ends at once, and its data is read
    // before it goes. The button comes up where it went down. The narrow window's rows take a
    // sideways move as a swipe: a drag there goes down.
    std::unique_ptr<QMimeData> pickUp(const std::shared_ptr<RecipeObject>& recipe, QPoint direction = {1, 0})
    {
        showList();
        settle();
        RecipeListController* list = recipes().list();
        QWidget* viewport = list->rows()->collectionView()->viewport();
        const QPoint from = rowCentre(recipe);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(viewport, from + direction * step * QApplication::startDragDistance());
        auto carried = std::make_unique<QMimeData>();
        const QList<QDrag*> started = list->findChildren<QDrag*>();
        EXPECT_EQ(started.size(), 1) << "the list started no drag";
        if (!started.isEmpty())
            for (const QString& format : started.last()->mimeData()->formats())
                carried->setData(format, started.last()->mimeData()->data(format));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, from);
        settle();
        return carried;
    }

    // The ids of the sidebar's rows drawn with the tinted fill of the row a drag lands on, one
    // after the other.
    static std::string drawnAsTargets(ItemList* rows)
    {
        platform::SnapshotListView* view = rows->view();
        const QImage shot = view->viewport()->grab().toImage();
        const QColor tint = pantry::Color::applicationTint().resolved(view);
        QStringList ids;
        for (const ItemList::Row& row : rows->rows()) {
            const auto key = rows->key(row.item.id);
            if (row.kind != ItemList::Row::Kind::item || !key)
                continue;
            const QRect rect = view->visualRect(view->rows()->index(view->rows()->row(*key)));
            // Inside the row's rounded fill, short of its symbol.
            const QPoint inFill(rect.left() + 12, rect.center().y());
            if (view->viewport()->rect().contains(inFill) &&
                shot.pixelColor((QPointF(inFill) * shot.devicePixelRatio()).toPoint()) == tint)
                ids << row.item.id;
        }
        return ids.join(u' ').toStdString();
    }

    // A drag event at the centre of the sidebar's row for the item, as the system sends it.
    void dragEvent(QEvent::Type type, ItemList* rows, const QString& itemId, const QMimeData& carried)
    {
        const QPoint at = itemCentre(rows, itemId);
        std::unique_ptr<QDropEvent> sent;
        if (type == QEvent::DragEnter)
            sent = std::make_unique<QDragEnterEvent>(at, Qt::CopyAction, &carried, Qt::LeftButton, Qt::NoModifier);
        else if (type == QEvent::DragMove)
            sent = std::make_unique<QDragMoveEvent>(at, Qt::CopyAction, &carried, Qt::LeftButton, Qt::NoModifier);
        else
            sent = std::make_unique<QDropEvent>(at, Qt::CopyAction, &carried, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rows->view()->viewport(), sent.get());
        settle();
    }

    static QStringList storedFeedAddresses()
    {
        QStringList addresses;
        for (const auto& feed : Store::shared()
                                    .viewContext()
                                    ->fetch<FeedObject>(platform::FetchRequest(QStringLiteral("FeedObject")))
                                    .objects)
            addresses << feed->string(QStringLiteral("url")).value_or(QString());
        return addresses;
    }
};

// A right-click on a row shows the row's menu and chooses nothing: once the menu is left with
// Escape, the row is drawn as before and the entry in front stays the chosen one, in the wide
// window's sidebar and in the narrow window's sheet.
TEST_F(SidebarRowActionsFlow, aRightClickedRowIsNotDrawnAsChosenOnceItsMenuIsLeft)
{
    subscribedFeed(QStringLiteral("Soup Kitchen"));
    // The press, the menu coming up with it, the release the menu takes as the window system
    // hands it over, then Escape.
    const auto rightClickAway = [this](QWidget* viewport, QPoint at) {
        EXPECT_TRUE(withMenu(
            [&] {
                QTest::mousePress(viewport, Qt::RightButton, {}, at);
                QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
                QApplication::sendEvent(viewport, &request);
            },
            [&](QMenu* menu) {
                QTest::mouseRelease(menu, Qt::RightButton, {}, menu->mapFromGlobal(viewport->mapToGlobal(at)));
                QTest::keyClick(menu, Qt::Key_Escape);
            }))
            << "no menu came";
    };
    const auto selectedTitles = [](ItemList* rows) {
        QStringList titles;
        for (const quint64 key : rows->view()->selectedIds())
            if (const auto row = rows->row(key))
                titles << row->item.displayTitle();
        return titles.join(u',').toStdString();
    };
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        Content::setCurrent(Content::feeds());
        settle();
        ItemList* rows = sidebarRows();
        QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {}, itemCentre(rows, Content::EntryId::allFeeds));
        settle();
        ASSERT_TRUE(test::waitFor([] {
            return &Content::current() == &Content::feeds() && Content::current().selectedItem() &&
                   Content::current().selectedItem()->id == Content::EntryId::allFeeds;
        }));
        rows = sidebarRows();
        const std::string chosen = selectedTitles(rows);
        if (width == wide) {
            EXPECT_FALSE(chosen.empty()) << "the sidebar shows no entry chosen";
        }
        const QStringList clicked = width == wide ? QStringList{QStringLiteral("Soup Kitchen"), QStringLiteral("Groceries")}
                                                  : QStringList{QStringLiteral("Soup Kitchen")};
        for (const QString& title : clicked) {
            SCOPED_TRACE(title.toStdString());
            const QPoint at = rowCentre(rows, title);
            const QImage before = rows->view()->viewport()->grab().toImage();
            rightClickAway(rows->view()->viewport(), at);
            settle();
            EXPECT_EQ(selectedTitles(rows), chosen) << "the row right-clicked is chosen";
            const QModelIndex index = rows->view()->indexAt(at);
            const QRect row = rows->view()->visualRect(index);
            // Away from the symbol and the title, the row's fill.
            const QPoint inFill(row.left() + 12, row.top() + 3);
            const QImage after = rows->view()->viewport()->grab().toImage();
            const auto pixel = [&](const QImage& shot) {
                return shot.pixelColor((QPointF(inFill) * shot.devicePixelRatio()).toPoint()).name().toStdString();
            };
            EXPECT_EQ(pixel(after), pixel(before)) << "the row right-clicked is drawn otherwise";
            EXPECT_EQ(&Content::current(), &Content::feeds());
        }
        if (width == narrow)
            key(Qt::Key_Escape);
    }
}

TEST_F(SidebarRowActionsFlow, aCategorysMenuSetsItsEditEntriesApart)
{
    resize(wide, 800);
    libraryCategory(QStringLiteral("Bakes"));
    const auto [view, index] = sidebarRow(QStringLiteral("Bakes"));
    ASSERT_TRUE(index.isValid());
    // The menu as it shows, read and closed.
    QStringList entries;
    ASSERT_TRUE(withMenu([&] { rightClick(view->viewport(), view->visualRect(index).center()); },
                         [&](QMenu* menu) {
                             for (QAction* each : menu->actions())
                                 entries << (each->isSeparator() ? QStringLiteral("|") : each->text());
                             menu->close();
                         }));
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("Share Recipes…"), QStringLiteral("Export Recipes…"), QStringLiteral("|"),
                           QStringLiteral("Edit Category…"), QStringLiteral("Delete Category…")}));
}

TEST_F(SidebarRowActionsFlow, addFeedFromTheFeedsRowLeavesNoWindowOnceAddedOrDismissed)
{
    test::LocalHttpServer server;
    const auto feedAt = [&](const QByteArray& path) {
        server.route(path, 200, "application/rss+xml",
                     "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Kitchen</title><link>" +
                         server.url("/") + "</link></channel></rss>");
        return QString::fromLatin1(server.url(path));
    };
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        // The narrow window's sheet lists the rows of the section in front.
        Content::setCurrent(Content::feeds());
        settle();
        for (bool adding : {false, true}) {
            SCOPED_TRACE(adding ? "added" : "dismissed with Escape");
            const qsizetype before = storedFeedAddresses().size();
            ItemList* rows = sidebarRows();
            const QPoint at = itemCentre(rows, Content::EntryId::allFeeds);
            ASSERT_TRUE(choose([&] { rightClick(rows->view()->viewport(), at); }, QStringLiteral("Add Feed…")));
            auto* sheet = shownWidget<AddFeedViewController>();
            ASSERT_TRUE(sheet);
            const QString address = feedAt(width == wide ? "/wide.xml" : "/narrow.xml");
            if (adding) {
                QTest::keyClicks(sheet->textField(), address);
                QTest::keyClick(sheet->textField(), Qt::Key_Return);
                ASSERT_TRUE(test::waitFor([&] { return !sheet->isSearching() && sheet->addButton()->isEnabled(); }));
                QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(sheet->textField(), Qt::Key_Escape);
            }
            EXPECT_TRUE(test::waitFor([&] {
                settle();
                return otherWindows().isEmpty();
            })) << "still shown: "
                << otherWindows().join(u' ').toStdString();
            EXPECT_TRUE(test::waitFor([&] { return storedFeedAddresses().size() == before + adding; }));
            EXPECT_EQ(storedFeedAddresses().contains(address), adding);
        }
    }
}

TEST_F(SidebarRowActionsFlow, aRecipeDraggedOverTheRowsShowsTheRowItWouldLandOnUntilItLeavesOrDrops)
{
    resize(wide, 800);
    const auto soup = libraryRecipe(QStringLiteral("Dragged leek soup"));
    libraryCategory(QStringLiteral("Dragged soups"));
    ItemList* rows = sidebarRows();
    QString category;
    ASSERT_TRUE(test::waitFor([&] {
        for (const ItemList::Row& row : rows->rows())
            if (row.item.displayTitle() == QStringLiteral("Dragged soups"))
                category = row.item.id;
        return !category.isEmpty();
    })) << "no row for the category";
    const std::unique_ptr<QMimeData> carried = pickUp(soup);
    ASSERT_TRUE(carried->hasFormat(SidebarDrop::mimeType));
    rows = sidebarRows();
    ASSERT_EQ(drawnAsTargets(rows), "");

    // Across the rows from top to bottom: each that takes the recipe is drawn as the target,
    // alone; one that does not leaves none drawn so.
    const std::pair<QString, bool> crossings[] = {
        {Content::EntryId::allRecipes, false}, // a library recipe is in it already
        {Content::EntryId::favorites, true},   {category, true},
        {Content::EntryId::groceries, true},   {Content::EntryId::allFeeds, false},
        {QStringLiteral("settings"), false},
    };
    dragEvent(QEvent::DragEnter, rows, crossings[0].first, *carried);
    for (const auto& [row, takes] : crossings) {
        dragEvent(QEvent::DragMove, rows, row, *carried);
        EXPECT_EQ(drawnAsTargets(rows), takes ? row.toStdString() : "") << "over " << row.toStdString();
    }
    dragEvent(QEvent::DragMove, rows, category, *carried);
    ASSERT_EQ(drawnAsTargets(rows), category.toStdString());
    // Off the sidebar, as the drag goes elsewhere or is given up with Escape.
    QDragLeaveEvent leave;
    QApplication::sendEvent(rows->view()->viewport(), &leave);
    settle();
    EXPECT_EQ(drawnAsTargets(rows), "");

    // Back onto the category, and dropped there.
    dragEvent(QEvent::DragEnter, rows, category, *carried);
    dragEvent(QEvent::DragMove, rows, category, *carried);
    EXPECT_EQ(drawnAsTargets(rows), category.toStdString());
    dragEvent(QEvent::Drop, rows, category, *carried);
    EXPECT_EQ(drawnAsTargets(rows), "");
    EXPECT_TRUE(test::waitFor([&] { return soup->categories().contains(QStringLiteral("Dragged soups")); }));
    EXPECT_FALSE(Store::shared().viewContext()->hasChanges()) << "the filing is saved";
}

// A recipe dropped on the wide window's Plan row opens the planner over the window, tall enough
// to show its days, on a window of a small screen's height and a common one's.
TEST_F(SidebarRowActionsFlow, aRecipeDroppedOnThePlanRowOpensThePlannerShowingItsDays)
{
    const auto soup = libraryRecipe(QStringLiteral("Planned leek soup"));
    for (const int height : {520, 700}) {
        SCOPED_TRACE(height);
        resize(wide, height);
        const std::unique_ptr<QMimeData> carried = pickUp(soup);
        ItemList* rows = sidebarRows();
        dragEvent(QEvent::DragEnter, rows, Content::EntryId::plan, *carried);
        dragEvent(QEvent::DragMove, rows, Content::EntryId::plan, *carried);
        dragEvent(QEvent::Drop, rows, Content::EntryId::plan, *carried);
        CalendarController* planner = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            for (CalendarController* each : window->findChildren<CalendarController*>())
                if (each->isAdding() && each->isVisible() && each->isReady())
                    planner = each;
            return planner != nullptr;
        })) << "no planner";
        settle();
        QWidget* sheet = planner->window();
        EXPECT_NE(sheet, window);
        EXPECT_TRUE(window->geometry().contains(sheet->geometry()));
        EXPECT_GE(planner->collectionView()->viewport()->height(), height / 2)
            << "the planner is " << sheet->width() << "x" << sheet->height();
        sheet->close();
        ASSERT_TRUE(test::waitFor([&] { return !sheet->isVisible(); }));
        settle();
    }
}

// The row's drag carries the recipe's file for other programs; the program's own window takes it
// for no file to import.
TEST_F(SidebarRowActionsFlow, aRecipeDroppedBackOntoTheListImportsNothing)
{
    const auto soup = libraryRecipe(QStringLiteral("Dropped back leek soup"));
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const std::unique_ptr<QMimeData> carried = pickUp(soup, width == wide ? QPoint(1, 0) : QPoint(0, 1));
        ASSERT_TRUE(carried->hasUrls()) << "the drag carries no file";
        QWidget* viewport = recipes().list()->rows()->collectionView()->viewport();
        const QPoint at = rowCentre(soup);
        QDragEnterEvent enter(at, Qt::CopyAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        EXPECT_FALSE(enter.isAccepted()) << "the list offers to take its own row";
        QDropEvent drop(at, Qt::CopyAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        EXPECT_FALSE(drop.isAccepted()) << "the dropped row went to the import";
        settle();
        EXPECT_FALSE(Importer::currentReview()) << "a review of the recipe came up";
        EXPECT_FALSE(shownWindow<DocumentRecipesViewController>(0));
    }
}

} // namespace

#pragma once

#include "app/planning/CalendarController.h"
#include "app/planning/CreateNotesController.h"
#include "app/planning/ShoppingListController.h"
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/store/AppGroupPaths.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/model/DateTime.h"
#include "framework/model/Settings.h"
#include "framework/services/AppLinks.h"
#include "framework/services/Planning.h"
#include "framework/services/Shopping.h"
#include "platform/calendar/EventStore.h"
#include "platform/defaults/Defaults.h"
#include "platform/objects/Context.h"
#include "platform/ui/Animator.h"
#include "tests/support/ForgetWindowState.h"
#include "tests/support/CalendarFixtures.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

namespace nimo::test {

// A library in an empty app group, settings of the test's own, and the meal plan and the
// grocery list over calendar files in a temporary folder.
class PlanningFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        if (const auto container = AppGroupPaths::containerURL())
            QDir(*container).removeRecursively();
        auto& standard = platform::Defaults::standard();
        standard.set(QStringLiteral("id-1.0"), true);
        test::forgetWindowState();
        RecipePersistence::install();
        platform::Animator::setAnimationsEnabled(false);
        Content::reset();
        pantry::Settings::replaceShared(std::make_unique<pantry::Settings>(defaults));
        calendars = platform::EventStore::make(folder.file(QStringLiteral("Calendars")));
        pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(calendars));
        pantry::Shopping::replaceShared(std::make_unique<pantry::Shopping>(calendars));
        alerts = &RecordingAlerts::install();
        ASSERT_TRUE(waitFor([] { return bool(pantry::Planning::shared().calendar()); }));
        ASSERT_TRUE(waitFor([] { return bool(pantry::Shopping::shared().calendar()); }));
    }

    void TearDown() override
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isWindow() && window->isVisible())
                window->close();
        QApplication::processEvents();
        Content::reset();
        AppServices::shared() = AppServices();
        RecordingAlerts::uninstall();
        pantry::Planning::replaceShared(nullptr);
        pantry::Shopping::replaceShared(nullptr);
        pantry::Settings::replaceShared(nullptr);
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
    }

    std::shared_ptr<RecipeObject> library(const QString& id, const QString& title,
                                          const std::optional<QString>& ingredients = std::nullopt)
    {
        auto recipe = Store::shared().viewContext()->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        recipe->setString(QStringLiteral("id"), id);
        recipe->setString(QStringLiteral("title"), title);
        recipe->setString(QStringLiteral("ingredients"), ingredients);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return recipe;
    }

    // The meal plan's events once the service has taken up what the store holds.
    static pantry::EventList planned(qsizetype count)
    {
        EXPECT_TRUE(waitFor([count] { return pantry::Planning::shared().events().size() == count; }))
            << pantry::Planning::shared().events().size() << " events planned";
        return pantry::Planning::shared().events();
    }

    static std::shared_ptr<platform::Event> plannedTitled(const QString& title)
    {
        for (const auto& event : pantry::Planning::shared().events())
            if (event->title == title)
                return event;
        return nullptr;
    }

    QDateTime inDays(int days, int hour, int minute) const
    {
        return pantry::Date::with(pantry::Date::today().addDays(days), hour, minute);
    }

    // A meal of the plan that links to a library recipe (or "note").
    std::shared_ptr<platform::Event> plan(const QString& recipeId, const QString& title, const QDateTime& start)
    {
        auto event = addEvent(*calendars, pantry::Planning::shared().calendar(), title, start);
        event->url = pantry::URL::url(recipeId, *event)->toString();
        EXPECT_TRUE(calendars->save(*event, true));
        return event;
    }

    // Sends a drag of the meal's row to the point, as the window system does; true when the
    // list took the drop.
    static bool drop(CalendarController* list, const PlanEntry& dragged, const PlanEntry& onto)
    {
        QMimeData data;
        data.setData(CalendarController::dragType, dragged->identifier.toUtf8());
        QWidget* viewport = list->collectionView()->viewport();
        const QPoint at = list->collectionView()->visualRect(list->modelIndex(onto)).center();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
        return dropped.isAccepted();
    }

    static PlanEntry header(CalendarController* list, const QDateTime& day)
    {
        return list->days().day(pantry::Date::day(day));
    }

    static PlanEntry row(CalendarController* list, const std::shared_ptr<platform::Event>& event)
    {
        for (const PlanEntry& entry : list->snapshot().itemIdentifiers())
            if (entry->event && platform::sameItem(*entry->event, *event))
                return entry;
        return nullptr;
    }

    static void click(CalendarController* list, const PlanEntry& entry, std::optional<QPoint> offset = std::nullopt)
    {
        list->collectionView()->scrollTo(list->modelIndex(entry));
        QApplication::processEvents();
        const QRect rect = list->collectionView()->visualRect(list->modelIndex(entry));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list->collectionView()->viewport(), Qt::LeftButton, {},
                          offset ? rect.topLeft() + *offset : rect.center());
        QApplication::processEvents();
    }

    // Opens the add menu of a day's header the way a user does, with a click on its button.
    static QMenu* openAddMenu(CalendarController* list, const QDateTime& day)
    {
        const PlanEntry entry = header(list, day);
        list->collectionView()->scrollTo(list->modelIndex(entry));
        QApplication::processEvents();
        const QRect rect = list->collectionView()->visualRect(list->modelIndex(entry));
        QTest::mouseClick(list->collectionView()->viewport(), Qt::LeftButton, {},
                          CalendarCell::addButtonRect(rect, list->collectionView()->viewport()).center());
        QMenu* menu = nullptr;
        waitFor([&menu] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* each = qobject_cast<QMenu*>(window); each && each->isVisible())
                    menu = each;
            return menu != nullptr;
        });
        return menu;
    }

    // Chooses an entry of a day's add menu, as a user does.
    static void chooseFromAddMenu(CalendarController* list, const QDateTime& day, const QString& title)
    {
        QMenu* menu = openAddMenu(list, day);
        ASSERT_TRUE(menu);
        QAction* action = menuAction(menu, title);
        ASSERT_TRUE(action) << title.toStdString();
        action->trigger();
        menu->close();
    }

    // The note editor that a meal of a day's Notes menu opens.
    static CreateNotesController* openNoteEditor(CalendarController* list, const QDateTime& day, const QString& meal)
    {
        chooseFromAddMenu(list, day, meal);
        CreateNotesController* editor = nullptr;
        EXPECT_TRUE(waitFor([&] { return (editor = shown<CreateNotesController>()) != nullptr; }));
        return editor;
    }

    // The text of every calendar file, as other calendar programs read it.
    QByteArray calendarFiles() const
    {
        QByteArray all;
        const QDir files(folder.file(QStringLiteral("Calendars")));
        for (const QString& name : files.entryList({QStringLiteral("*.ics")}, QDir::Files)) {
            QFile file(files.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    // Saved grocery items: a title, an amount and whether it is ticked off, in order.
    void stock(const QList<std::tuple<QString, QString, bool>>& items)
    {
        pantry::Shopping& shopping = pantry::Shopping::shared();
        for (const auto& [title, amount, done] : items) {
            auto item = calendars->newReminder();
            item->calendar = shopping.calendar();
            item->title = title;
            item->notes = amount.isEmpty() ? std::nullopt : std::optional<QString>(amount);
            item->completed = done;
            EXPECT_TRUE(calendars->save(*item, true));
        }
        ASSERT_TRUE(waitFor([&] { return shopping.reminders().size() == items.size(); }));
    }

    // The rows of a grocery list as shown: a new item as "<new>", ticked ones with a check.
    static QStringList titles(const ShoppingListViewController* list)
    {
        QStringList shown;
        for (const Grocery& item : list->snapshot().itemIdentifiers())
            shown.append(item->title.value_or(QStringLiteral("<new>")) + (item->completed ? QStringLiteral(" ✓") : ""));
        return shown;
    }

    // The grocery list as stored: "title|amount", ticked ones with a check.
    static QStringList listed()
    {
        QStringList all;
        for (const auto& item : pantry::Shopping::shared().reminders())
            all.append(item->title.value_or(QString()) + QLatin1Char('|') + item->notes.value_or(QString()) +
                       (item->completed ? QStringLiteral(" ✓") : ""));
        return all;
    }

    template<class T> T* showList(T* list)
    {
        list->resize(420, 600);
        list->show();
        EXPECT_TRUE(
            waitFor([list] { return list->mode() == ShoppingListViewController::Mode::adding || list->isReady(); }));
        QApplication::processEvents();
        return list;
    }

    static Grocery titled(const ShoppingListViewController* list, const QString& title)
    {
        for (const Grocery& item : list->snapshot().itemIdentifiers())
            if (item->title == title)
                return item;
        return nullptr;
    }

    static void clickTick(ShoppingListViewController* list, const Grocery& item)
    {
        QTest::mouseClick(list->collectionView()->viewport(), Qt::LeftButton, {},
                          ShoppingListCell::tickRect(list->rowRect(item)).center());
    }

    // Whether the row's divider is drawn at that distance from the row's leading edge: the
    // pixel on its last line differs from the one just above, inside the row.
    static bool dividedAt(QAbstractScrollArea* list, const QRect& row, int fromLeading)
    {
        const QImage shown = list->viewport()->grab().toImage();
        const int x = list->isRightToLeft() ? row.right() - fromLeading : row.left() + fromLeading;
        return shown.pixelColor(x, row.bottom()) != shown.pixelColor(x, row.bottom() - 3);
    }

    // A shown meal plan list whose first fetch has arrived.
    CalendarController* showPlan(CalendarController* list, QSize size = {500, 700})
    {
        list->resize(size);
        list->show();
        EXPECT_TRUE(waitFor([list] { return list->isReady(); }));
        QApplication::processEvents();
        return list;
    }

    // The action of a menu (or one of its submenus) with that text.
    static QAction* menuAction(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                if (QAction* inner = menuAction(action->menu(), text))
                    return inner;
        }
        return nullptr;
    }

    // The widget of that type in a visible sheet.
    template<class T> static T* shown()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && qobject_cast<QDialog*>(window))
                if (auto* each = window->findChild<T*>())
                    return each;
        return nullptr;
    }

    TempFolder folder;
    platform::Defaults defaults{folder.file(QStringLiteral("defaults.ini"))};
    std::shared_ptr<platform::EventStore> calendars;
    RecordingAlerts* alerts = nullptr;
};

} // namespace nimo::test

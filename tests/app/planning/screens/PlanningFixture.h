#pragma once

#include "app/planning/CalendarController.h"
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
#include "tests/support/CalendarFixtures.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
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
        for (const QString& key : standard.dictionaryRepresentation().keys())
            if (key.startsWith(QStringLiteral("state.")) || key.startsWith(QStringLiteral("source.")))
                standard.remove(key);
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

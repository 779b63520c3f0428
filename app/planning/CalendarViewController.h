#pragma once

#include "app/planning/ItemHash.h"
#include "framework/services/PlanDays.h"
#include "framework/ui/ListViewController.h"
#include "platform/notifications/NotificationCenter.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;

namespace platform {
class ManagedObject;
class Mirror;
}

namespace pantry {
class Recipe;
}

namespace nimo {

class PlannedRecipeScreen;
using PlanEntry = pantry::PlanDays::EntryRef;

// One painted row of the meal plan: a day header or a planned meal or note.
class CalendarCell : public pantry::ListViewCell {
public:
    PlanEntry entry;
    bool isAdding = false;
    // A dragged meal hovers over this day.
    bool dropTargeted = false;

    // The day number's font and its height, shared by the header and the meal rows.
    static QFont dayFont();
    static int dayHeight();
    // Where a header's add button sits in its row, on the row's trailing side in the view's
    // direction (the application's without a view).
    static QRect addButtonRect(const QRect& row, const QWidget* view);
    // Whether the day can still be planned: from two weeks ago on.
    static bool isEditableDay(const QDateTime& day);

    void paint(QPainter* painter, const QRect& rect, const pantry::CellState& state, const QWidget* widget) override;
    int heightForWidth(int width) const override;

private:
    void paintHeader(QPainter* painter, const platform::Mirror& mirror, const QRect& rect, bool selected,
                     const pantry::Traits& traits) const;
    void paintEvent(QPainter* painter, const platform::Mirror& mirror, const QRect& rect, bool selected,
                    const pantry::Traits& traits, qreal ratio) const;
};

// The meal plan: every day from two weeks ago to a year ahead (earlier days when they hold
// meals), each with its planned meals and notes in order. A day's add menu plans a recipe
// at breakfast, lunch or dinner time, or writes a note there. Opened over one recipe (adding
// mode) the menu plans that recipe at once.
class CalendarViewController : public pantry::ListViewController<QDateTime, PlanEntry, CalendarCell> {
    Q_OBJECT
public:
    explicit CalendarViewController(std::shared_ptr<platform::ManagedObject> addingRecipeObject = nullptr,
                                    QWidget* parent = nullptr);
    ~CalendarViewController() override;

    const std::shared_ptr<platform::ManagedObject>& addingRecipeObject() const { return addingRecipeObject_; }
    bool isAdding() const { return bool(addingRecipeObject_); }
    PlannedRecipeScreen* recipeController() const;
    void setRecipeController(PlannedRecipeScreen* screen);

    bool isReady() const { return isReady_; }
    // Runs once, on a later turn of the main queue, when the first fetch has been shown.
    std::function<void()> readyHandler;

    PlanEntry selectedEntry() const;
    // The entry of the row at that point of the list's viewport, if any.
    PlanEntry entryAt(const QPoint& viewportPosition) const;
    // Writes edited calendar notes into the selected meal: a note's title, a meal's notes.
    void saveCalendarNotes(const QString& text);
    using QWidget::show;
    // Puts a recipe and a meal on the recipe screen beside the list.
    void show(const std::shared_ptr<pantry::Recipe>& recipe, const std::shared_ptr<platform::Event>& event,
              bool cancelEditing);
    void scrollToToday();
    QList<PlanEntry> makeSnapshot(const pantry::EventList& events);
    void applyEvents(const pantry::EventList& events, bool animated);
    // The events after a change of only some of them: the other rows are not measured again.
    void applyChangedEvents(const pantry::EventList& events, const pantry::EventList& changed);
    // Plans the carried recipe at the date, or lets the user pick one.
    void plan(const QDateTime& date);
    // Opens the note editor for that date and meal.
    void addNote(const QDateTime& date, const QString& meal);
    // The add menu of a day header.
    QMenu* addMenu(const QDateTime& day, QWidget* parent);

    std::optional<int> estimatedCellHeight() const override { return std::nullopt; }
    // A form sheet's whole height: the plan's days come after it is measured, and a year of
    // them fills any sheet.
    std::optional<QSize> preferredContentSize(const QWidget* over) override;
    void configure(CalendarCell& cell, const pantry::IndexPath& path, const PlanEntry& item) override;
    pantry::PlanDays& days() { return days_; }

protected:
    void viewDidLoad() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A press on a row's own controls; true when it was taken.
    virtual bool rowPressed(const PlanEntry& entry, const QRect& row, const QPoint& at);
    void externalChange(const platform::Notification& notification);
    void setReady();

    std::optional<QDateTime> dropTargetDay;

private:
    void resetIfCalendarChanged();

    pantry::PlanDays days_;
    QString calendarIdentifier_;
    std::shared_ptr<platform::ManagedObject> addingRecipeObject_;
    QPointer<PlannedRecipeScreen> recipeController_;
    // The day at the top while the list is out of sight, where it comes back.
    PlanEntry hiddenTop_;
    bool isReady_ = false;
    bool loadedEvents_ = false;
    platform::NotificationCenter::Token listObserver_;
    QMetaObject::Connection notesConnection_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nimo

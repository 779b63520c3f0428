#pragma once

#include "app/planning/CalendarViewController.h"

class QLabel;
class QPushButton;

namespace nimo {

// The meal plan as the app shows it: a click opens the planned recipe beside the list, a
// meal is dragged onto another day, its context menu moves it to breakfast, lunch or dinner
// time or removes it (with an Undo), and the bar scrolls back to today.
class CalendarController : public CalendarViewController {
    Q_OBJECT
public:
    static inline const QString dragType = QStringLiteral("application/x-nimo-plan-entry");

    explicit CalendarController(std::shared_ptr<platform::ManagedObject> addingRecipeObject = nullptr,
                                QWidget* parent = nullptr);
    ~CalendarController() override;

    std::shared_ptr<platform::Event> selectedEvent() const;
    // Whether a meal may be dropped on that row: a day header of another day, still editable.
    bool canDrop(const PlanEntry& dragged, const PlanEntry& destination) const;
    // Moves the dragged meal to the destination day at its time of day, one hour long.
    void move(const QString& draggedIdentifier, const PlanEntry& destination);
    // Puts the meal at a meal time of its own day.
    void setMeal(const std::shared_ptr<platform::Event>& event, pantry::Date::Time meal);
    // Removes the meal at once; the bar below the list offers to bring it back.
    void remove(const std::shared_ptr<platform::Event>& event);
    void undoRemove();
    QWidget* undoBar() const { return undoBar_; }
    // Selects the meal's row and opens it.
    void select(const std::shared_ptr<platform::Event>& event);
    // Asks to leave an unsaved edit first, then selects and opens the row.
    void choose(const PlanEntry& entry);
    void open(const PlanEntry& entry);
    // Puts the chosen meal over the narrow window's layout and its tabs; nothing happens in a
    // wide window, or while the plan is not in front.
    void coverWithMeal(bool animated);
    // Chooses the next meal down the plan (step 1) or up (-1); false when there is none.
    bool stepToMeal(int step);
    // Scrolls the list as a navigation key asks; false for any other key.
    bool scrollByKey(int key);

    bool prefersLargeTitle() const override { return false; }
    bool prefersOpaqueBars() const override { return true; }
    void apply(const SnapshotType& snapshot, bool reloadCells, bool animatingDifferences = true,
               std::function<void()> completion = {}) override;
    QList<pantry::ContextualAction> leadingSwipeActions(const pantry::IndexPath& path, const PlanEntry& item) override;
    QList<pantry::ContextualAction> trailingSwipeActions(const pantry::IndexPath& path, const PlanEntry& item) override;
    void didActivate(const pantry::IndexPath& path, const PlanEntry& item) override;

protected:
    void viewDidLoad() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool rowPressed(const PlanEntry& entry, const QRect& row, const QPoint& at) override;

private:
    struct RemovedMeal {
        std::shared_ptr<const platform::Calendar> calendar;
        std::optional<QString> title, notes, url;
        QDateTime start, end;
        bool allDay = false;
    };
    PlanEntry entryWithIdentifier(const QString& identifier) const;
    bool handleDrag(QEvent* event);
    void startDrag(const PlanEntry& entry);
    void clearRecipeScreen();
    // Back in sight of a narrow window, the plan has no meal chosen.
    void letGoOfMeal();

    bool firstAppear_ = true;
    QPoint pressPosition_;
    PlanEntry pressedEntry_;
    std::optional<RemovedMeal> removed_;
    QWidget* undoBar_;
    QLabel* undoText_;
    QTimer* undoTimer_;
};

} // namespace nimo

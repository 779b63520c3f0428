#include "app/planning/CalendarController.h"

#include "app/planning/PlannedRecipeScreen.h"
#include "app/planning/Sheets.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/WindowNavigationController.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/model/Settings.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Button.h"
#include "framework/ui/Localized.h"
#include "framework/ui/NavigationController.h"
#include "platform/log/Categories.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nimo {

namespace {

// How long a removed meal can be brought back.
constexpr int undoMilliseconds = 10000;

void saveMeal(platform::Event& event)
{
    if (auto saved = pantry::Planning::shared().store()->save(event, true); !saved)
        qCWarning(lcServices) << "A planned meal could not be saved:" << saved.error().message;
}

} // namespace

CalendarController::CalendarController(std::shared_ptr<platform::ManagedObject> addingRecipeObject, QWidget* parent)
    : CalendarViewController(std::move(addingRecipeObject), parent),
      undoBar_(new QWidget(this)),
      undoText_(new QLabel(undoBar_)),
      undoTimer_(new QTimer(this))
{
    auto* row = new QHBoxLayout(undoBar_);
    row->setContentsMargins(16, 8, 12, 8);
    undoText_->setWordWrap(true);
    row->addWidget(undoText_, 1);
    auto* undo = new QPushButton(pantry::localized::text(QStringLiteral(".Undo")), undoBar_);
    undo->setObjectName(QStringLiteral("undo"));
    row->addWidget(undo);
    connect(undo, &QPushButton::clicked, this, [this] { undoRemove(); });
    undoBar_->hide();
    undoTimer_->setSingleShot(true);
    connect(undoTimer_, &QTimer::timeout, this, [this] {
        removed_.reset();
        undoBar_->hide();
    });
}

CalendarController::~CalendarController() = default;

void CalendarController::viewDidLoad()
{
    CalendarViewController::viewDidLoad();
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->addWidget(undoBar_);
    QPointer<CalendarController> guard(this);
    if (isAdding()) {
        navigationItem().trailingItems = {pantry::BarButtonItem::make(
            pantry::localized::text(QStringLiteral(".Done")), pantry::BarButtonItem::ButtonType::standard,
            [guard] { dismissSheet(guard); }, this)};
    } else {
        auto* today = new pantry::Button(this);
        today->setObjectName(QStringLiteral("today"));
        today->setImageName(QStringLiteral("calendar.day.timeline.left"));
        today->setToolTip(pantry::localized::text(QStringLiteral("plan.Today")));
        connect(today, &QAbstractButton::clicked, this, [this] { scrollToToday(); });
        navigationItem().trailingItems = {today};
    }
    collectionView()->setAcceptDrops(true);
    collectionView()->viewport()->setAcceptDrops(true);
    collectionView()->installEventFilter(this);
}

bool CalendarController::stepToMeal(int step)
{
    const QList<PlanEntry> entries = snapshot().itemIdentifiers();
    PlanEntry from = selectedEntry();
    // With no meal chosen the keys start from the day at the top of the list.
    if (!from)
        from = entryAt(QPoint(collectionView()->viewport()->width() / 2, 1));
    qsizetype at = from ? entries.indexOf(from) : -1;
    if (!selectedEntry() && step > 0)
        --at;
    for (qsizetype i = at + step; i >= 0 && i < entries.size(); i += step)
        if (entries[i]->event) {
            collectionView()->scrollTo(modelIndex(entries[i]));
            choose(entries[i]);
            return true;
        }
    return false;
}

bool CalendarController::scrollByKey(int key)
{
    static const QHash<int, QAbstractSlider::SliderAction> actions{
        {Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd}, {Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
        {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd}, {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
        {Qt::Key_End, QAbstractSlider::SliderToMaximum},        {Qt::Key_Home, QAbstractSlider::SliderToMinimum}};
    const auto action = actions.constFind(key);
    if (action == actions.cend())
        return false;
    collectionView()->verticalScrollBar()->triggerAction(*action);
    return true;
}

void CalendarController::showEvent(QShowEvent* event)
{
    CalendarViewController::showEvent(event);
    if (firstAppear_) {
        firstAppear_ = false;
        if (pantry::Appearance::prefersCompactAppearance() && &Content::current() == &Content::calendar())
            if (const PlanEntry entry = selectedEntry())
                open(entry);
    } else if (pantry::Appearance::prefersCompactAppearance() && !WindowNavigationController::isCovered(this)) {
        // Shown under the meal that is dragged aside, the plan is not back yet: the meal may
        // spring back over it. It lets go of the meal once the meal has gone.
        letGoOfMeal();
    }
}

void CalendarController::letGoOfMeal()
{
    collectionView()->clearSelection();
    clearRecipeScreen();
}

std::shared_ptr<platform::Event> CalendarController::selectedEvent() const
{
    const PlanEntry entry = selectedEntry();
    return entry ? entry->event : nullptr;
}

PlanEntry CalendarController::entryWithIdentifier(const QString& identifier) const
{
    for (const PlanEntry& entry : snapshot().itemIdentifiers())
        if (entry->identifier == identifier)
            return entry;
    return nullptr;
}

bool CalendarController::canDrop(const PlanEntry& dragged, const PlanEntry& destination) const
{
    return dragged && dragged->event && destination && destination->isSection &&
           pantry::Date::day(dragged->date()) != destination->day && CalendarCell::isEditableDay(destination->day);
}

void CalendarController::move(const QString& draggedIdentifier, const PlanEntry& destination)
{
    const PlanEntry dragged = entryWithIdentifier(draggedIdentifier);
    if (!canDrop(dragged, destination))
        return;
    const auto event = dragged->event;
    const bool wasSelected = selectedEntry() && selectedEntry()->identifier == dragged->identifier;
    pantry::PlanDays::move(*event, destination->day);
    saveMeal(*event);
    PlannedRecipeScreen* screen = recipeController();
    if (screen)
        screen->lockRecipe = true;
    pantry::EventList events = pantry::Planning::shared().events();
    if (!events.contains(event))
        events.append(event);
    // The plan's rows put the events in order themselves.
    applyChangedEvents(events, {event});
    if (wasSelected)
        selectItem(days().event(event));
    if (screen)
        screen->lockRecipe = false;
}

void CalendarController::setMeal(const std::shared_ptr<platform::Event>& event, pantry::Date::Time meal)
{
    pantry::PlanDays::setMeal(*event, meal);
    saveMeal(*event);
}

void CalendarController::remove(const std::shared_ptr<platform::Event>& event)
{
    removed_ = RemovedMeal{event->calendar,  event->title,   event->notes, event->url,
                           event->startDate, event->endDate, event->allDay};
    pantry::Planning::shared().delete_(*event);
    undoText_->setText(pantry::localized::text(QStringLiteral("plan.Removed"))
                           .replace(QStringLiteral("%@"), event->title.value_or(QString())));
    undoBar_->show();
    undoTimer_->start(undoMilliseconds);
}

void CalendarController::undoRemove()
{
    undoTimer_->stop();
    undoBar_->hide();
    const auto meal = std::exchange(removed_, std::nullopt);
    if (!meal)
        return;
    pantry::Planning& planning = pantry::Planning::shared();
    auto event = planning.store()->newEvent();
    event->calendar = meal->calendar ? meal->calendar : planning.calendar();
    event->title = meal->title;
    event->notes = meal->notes;
    event->startDate = meal->start;
    event->endDate = meal->end;
    event->allDay = meal->allDay;
    const auto recipeId = meal->url ? pantry::URL::recipeId(*meal->url) : std::nullopt;
    event->url = recipeId ? std::nullopt : meal->url;
    saveMeal(*event);
    if (recipeId && !event->isNew()) {
        if (const auto link = pantry::URL::url(*recipeId, *event))
            event->url = link->toString();
        saveMeal(*event);
    }
}

QList<pantry::ContextualAction> CalendarController::leadingSwipeActions(const pantry::IndexPath&, const PlanEntry& item)
{
    if (item->isSection || !item->event || !item->event->startDate.isValid() || isAdding())
        return {};
    const pantry::Settings& settings = pantry::Settings::shared();
    const struct {
        QString key;
        QString image;
        pantry::Date::Time time;
    } meals[] = {
        {QStringLiteral("plan.Breakfast"), pantry::Planning::Image::Name::breakfast, settings.calendarBreakfast()},
        {QStringLiteral("plan.Lunch"), pantry::Planning::Image::Name::lunch, settings.calendarLunch()},
        {QStringLiteral("plan.Dinner"), pantry::Planning::Image::Name::dinner, settings.calendarDinner()}};
    QList<pantry::ContextualAction> actions;
    const auto event = item->event;
    for (const auto& meal : meals) {
        const bool current = !event->allDay && pantry::Date::time(event->startDate) == meal.time;
        QString title = pantry::localized::text(meal.key);
        if (current)
            title = QStringLiteral("✓ ") + title;
        pantry::ContextualAction action(pantry::ContextualAction::Style::normal, title,
                                        [this, event, time = meal.time](pantry::ContextualAction&, auto completion) {
                                            setMeal(event, time);
                                            if (completion)
                                                completion(true);
                                        });
        action.symbol = meal.image;
        actions.append(action.monochrome());
    }
    return actions;
}

QList<pantry::ContextualAction> CalendarController::trailingSwipeActions(const pantry::IndexPath&,
                                                                         const PlanEntry& item)
{
    if (item->isSection || !item->event || isAdding())
        return {};
    pantry::ContextualAction action(pantry::ContextualAction::Style::destructive,
                                    pantry::localized::text(QStringLiteral("plan.DeleteRecipe")),
                                    [this, event = item->event](pantry::ContextualAction&, auto completion) {
                                        remove(event);
                                        if (completion)
                                            completion(true);
                                    });
    action.symbol = QStringLiteral("trash");
    return {action.applyingDefaultImageConfiguration()};
}

void CalendarController::apply(const SnapshotType& snapshot, bool reloadCells, bool animatingDifferences,
                               std::function<void()> completion)
{
    CalendarViewController::apply(snapshot, reloadCells, animatingDifferences, std::move(completion));
    if (!selectedEntry())
        clearRecipeScreen();
}

void CalendarController::clearRecipeScreen()
{
    show(nullptr, nullptr, true);
    // A meal that went away leaves nothing to read over the narrow window's plan.
    if (PlannedRecipeScreen* screen = recipeController())
        screen->close();
}

void CalendarController::didActivate(const pantry::IndexPath&, const PlanEntry& item)
{
    choose(item);
}

void CalendarController::choose(const PlanEntry& entry)
{
    if (!entry || entry->isSection)
        return;
    if (selectedEntry() == entry) {
        RegularViewController::rowChosenIn(this);
        return;
    }
    QPointer<CalendarController> guard(this);
    CancelEditingGuard::run(this, [guard, entry] {
        if (!guard)
            return;
        guard->collectionView()->clearSelection();
        guard->selectItem(entry);
        guard->open(entry);
    });
}

void CalendarController::open(const PlanEntry& entry)
{
    PlannedRecipeScreen* screen = recipeController();
    if (!screen || screen->lockRecipe)
        return;
    if (!entry->event) {
        clearRecipeScreen();
        return;
    }
    const auto& event = entry->event;
    const auto recipeId = event->url ? pantry::URL::recipeId(*event->url) : std::nullopt;
    pantry::RecipeStoreReadable* reader = pantry::Recipe::storeReader();
    std::shared_ptr<pantry::Recipe> recipe;
    if (recipeId && *recipeId != u"note" && reader)
        recipe = reader->existingRecipe(*recipeId);
    show(recipe, event, true);
    if (pantry::Appearance::prefersCompactAppearance()) {
        coverWithMeal(true);
        return;
    }
    // A note is read beside the plan with the sidebar as it was.
    if (recipe)
        RegularViewController::rowChosenIn(this);
}

void CalendarController::coverWithMeal(bool animated)
{
    QPointer<CalendarController> guard(this);
    WindowNavigationController::cover(Content::calendar(), recipeController(), animated, [guard] {
        if (guard)
            guard->letGoOfMeal();
    });
}

void CalendarController::select(const std::shared_ptr<platform::Event>& event)
{
    if (event->startDate.isValid()) {
        const auto index = modelIndex(days().day(pantry::Date::day(event->startDate)));
        if (index.isValid())
            collectionView()->scrollTo(index, QAbstractItemView::PositionAtTop);
    }
    for (const PlanEntry& entry : snapshot().itemIdentifiers()) {
        if (entry->event && platform::sameItem(*entry->event, *event)) {
            collectionView()->clearSelection();
            selectItem(entry);
            if (!firstAppear_)
                open(entry);
            return;
        }
    }
}

bool CalendarController::rowPressed(const PlanEntry& entry, const QRect& row, const QPoint& at)
{
    if (CalendarViewController::rowPressed(entry, row, at))
        return true;
    pressPosition_ = at;
    pressedEntry_ = entry->event && !isAdding() ? entry : nullptr;
    if (!entry->isSection && !isAdding())
        choose(entry);
    return true;
}

bool CalendarController::eventFilter(QObject* watched, QEvent* event)
{
    // The arrow keys go from meal to meal, as a click chooses them; a day is never chosen. The
    // planner over a recipe chooses no row at all: there the keys only scroll its days.
    if (watched == collectionView() && event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const bool plain = (press->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && isAdding())
            return scrollByKey(press->key());
        if (plain && (press->key() == Qt::Key_Down || press->key() == Qt::Key_Up)) {
            stepToMeal(press->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
    }
    if (watched == collectionView()->viewport()) {
        if (event->type() == QEvent::MouseMove && pressedEntry_) {
            const auto* moveEvent = static_cast<QMouseEvent*>(event);
            if ((moveEvent->buttons() & Qt::LeftButton) &&
                (moveEvent->position().toPoint() - pressPosition_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                startDrag(std::exchange(pressedEntry_, nullptr));
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            pressedEntry_ = nullptr;
        }
        if (handleDrag(event))
            return true;
    }
    return CalendarViewController::eventFilter(watched, event);
}

void CalendarController::startDrag(const PlanEntry& entry)
{
    auto* data = new QMimeData;
    data->setData(dragType, entry->identifier.toUtf8());
    data->setText(entry->identifier);
    auto* drag = new QDrag(collectionView());
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

bool CalendarController::handleDrag(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString identifier = QString::fromUtf8(drop->mimeData()->data(dragType));
        const PlanEntry destination = entryAt(drop->position().toPoint());
        const bool allowed = canDrop(entryWithIdentifier(identifier), destination);
        const std::optional<QDateTime> target =
            allowed && event->type() != QEvent::Drop ? std::optional(destination->day) : std::nullopt;
        if (target != dropTargetDay) {
            dropTargetDay = target;
            collectionView()->viewport()->update();
        }
        if (event->type() == QEvent::DragEnter && drop->mimeData()->hasFormat(dragType)) {
            drop->acceptProposedAction();
            return true;
        }
        if (!allowed) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        if (event->type() == QEvent::Drop)
            move(identifier, destination);
        return true;
    }
    case QEvent::DragLeave:
        dropTargetDay.reset();
        collectionView()->viewport()->update();
        return true;
    default:
        return false;
    }
}

} // namespace nimo

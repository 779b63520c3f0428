/*
 * Builds the scrolling meal plan: day headers and meals painted by one cell class and fed with the
 * planning service's events. Once access is authorized, the first fetch fills the list, scrolls to
 * today and starts listening for list changes; those changes and a new day then pass through
 * applyEvents, where days_ turns events into row entries. Row heights and painting rely on the
 * same inset, font and width helpers, so they must change together. A press on a header's add
 * button opens a menu that plans a recipe or a note. The selected meal's notes travel to the
 * recipe screen and, once edited, back into the event.
 */
#include "app/planning/CalendarViewController.h"

#include "app/library/DayTracker.h"
#include "app/library/RecipeSelector.h"
#include "app/store/RecipeObject.h"

#include "app/planning/CreateNotesController.h"
#include "app/planning/PlannedRecipeScreen.h"
#include "app/shell/Content.h"
#include "app/shell/RootViewController.h"
#include "framework/model/RecipeStore.h"
#include "framework/model/Settings.h"
#include "framework/services/AppLinks.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Localized.h"
#include "framework/ui/NavigationController.h"
#include "framework/viewer/LabeledStackView.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/ManagedObject.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"

#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace nimo {

using pantry::Date::Time;
namespace Color = pantry::Color;
namespace Font = pantry::Font;

namespace {

// These measures feed the row height, the painting and the hit area of the add button alike, so
// changing one moves all three together.
constexpr int planRowInset = 16;
constexpr int planHeaderTop = 32;
constexpr int planHeaderBottom = 8;
constexpr int planEventPadding = 12;
// A form sheet's height on a tablet; the sheet shrinks to the window where it has less.
constexpr int formSheetHeight = 620;

QFont planWeekdayFont(pantry::FontWeight weight)
{
    return Font::smallCaps(Font::systemFont(15, weight, pantry::UIFontDescriptorSystemDesign::rounded));
}

QFont planTitleFont()
{
    return Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::medium);
}

QFont planNotesFont()
{
    return Font::preferredFont(pantry::TextStyle::body);
}

// A note is an ordinary event marked by its link: the recipe id in its url reads "note". An event
// without a url counts as a meal, not as a note.
bool planIsNote(const platform::Event& event)
{
    return event.url && pantry::URL::recipeId(*event.url) == u"note";
}

// Missing text and text of nothing but white space both come out empty, so callers decide with one
// test whether there is anything to show.
QString planTrimmed(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

// Where weekday, title and notes begin, counted from the row's left edge. The sum repeats the
// header's layout: inset, a day box 8 wider than dayHeight, then a gap of 4. With a dayHeight of
// 44 that is 16 + 44 + 8 + 4 = 72.
int planTextLeft()
{
    return planRowInset + CalendarCell::dayHeight() + 8 + 4;
}

// The width a meal's texts wrap at, the same where the row is measured and where it is drawn.
int planTextWidth(int rowWidth)
{
    // A row 400 wide whose texts begin at 72 leaves 400 - 72 - 12 = 316 for them.
    return rowWidth - planTextLeft() - planEventPadding;
}

// A row narrower than its margins would give a width of zero or less, so at least 1 is used. The
// height of 100000 is only room to wrap in; the result is the height the text really takes.
int planWrappedHeight(const QFont& font, const QString& text, int width)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text).height();
}

// The year is written only when it differs from the current one, so a plan that runs over New Year
// stays unambiguous.
QString planMonthText(const QDate& date)
{
    const QLocale locale;
    return date.year() == QDate::currentDate().year() ? locale.toString(date, QStringLiteral("MMMM"))
                                                      : locale.toString(date, QStringLiteral("MMMM yyyy"));
}

} // namespace

QFont CalendarCell::dayFont()
{
    // Built on the first call and kept, since the header's painting and the measures of every row
    // ask for it again and again.
    static const QFont font =
        Font::systemFont(36, pantry::FontWeight::semibold, pantry::UIFontDescriptorSystemDesign::rounded);
    return font;
}

int CalendarCell::dayHeight()
{
    // Rounded up, so that a fraction of a pixel never cuts into the digits.
    static const int height = int(std::ceil(Font::preferredHeight(dayFont())));
    return height;
}

// The add button reckoned from the row's left edge, as the header is laid out before mirroring.
static QRect planAddButton(const QRect& row)
{
    // The button is centred on the day number, not on the row. For a row at 0,0 that is 400 wide,
    // with a dayHeight of 44, the centre lies at 32 + 22 = 54, and the button covers 347 to 394
    // across and 30 to 77 down.
    const int centre = row.top() + planHeaderTop + CalendarCell::dayHeight() / 2;
    return QRect(row.right() - 48 - 4, centre - 24, 48, 48);
}

// Mirrored the same way as in paintHeader, so a press is tested against the place where the plus
// sign is drawn, also in a right-to-left layout.
QRect CalendarCell::addButtonRect(const QRect& row, const QWidget* view)
{
    return platform::Mirror(view, row)(planAddButton(row));
}

// The first day of the plan's two weeks back still counts as editable, anything earlier does not,
// and an invalid day never does.
bool CalendarCell::isEditableDay(const QDateTime& day)
{
    return day.isValid() && day >= pantry::Date::fourteenDaysAgoToday();
}

// Headers, and a cell that has no entry yet, have a fixed height; a meal's height follows from its
// wrapped texts. A title 20 high with notes 40 high gives 12 + 20 + 2 + 40 + 12 = 86. paintEvent
// places the texts by the same sums, so a change here needs its counterpart there.
int CalendarCell::heightForWidth(int width) const
{
    if (!entry || entry->isSection)
        return planHeaderTop + dayHeight() + planHeaderBottom;
    const int textWidth = planTextWidth(width);
    const auto& event = entry->event;
    QString title = event ? event->title.value_or(QString()) : QString();
    // An empty title is measured as a single space, which keeps one line's height for the row.
    int height =
        planEventPadding + planWrappedHeight(planTitleFont(), title.isEmpty() ? QStringLiteral(" ") : title, textWidth);
    // Trimming only decides whether there are notes; the text is measured untrimmed because that
    // is how it is drawn.
    if (event && !planTrimmed(event->notes).isEmpty())
        height += 2 + planWrappedHeight(planNotesFont(), *event->notes, textWidth);
    return height + planEventPadding;
}

void CalendarCell::paint(QPainter* painter, const QRect& rect, const pantry::CellState& state, const QWidget* widget)
{
    const pantry::Traits traits = platform::AppearanceState::shared().traits(widget);
    // In the compact appearance a selected row is painted like any other.
    const bool selected = state.selected && !pantry::Appearance::prefersCompactAppearance();
    // The paint methods below change font, pen and render hints; saving and restoring keeps these
    // from leaking into whatever is painted next.
    painter->save();
    painter->fillRect(rect, selected ? Color::applicationTint().resolve(traits) : Color::background().resolve(traits));
    // The highlight goes over the background just filled, but never over a selected row, and not
    // at all while a recipe is being added.
    if (!isAdding && state.highlighted && !selected)
        painter->fillRect(rect, Color::quinaryText().resolve(traits));
    if (entry && entry->isSection)
        paintHeader(painter, platform::Mirror(widget, rect), rect, selected, traits);
    else if (entry)
        paintEvent(painter, platform::Mirror(widget, rect), rect, selected, traits,
                   widget ? widget->devicePixelRatioF() : 1.0);
    painter->restore();
}

// Positions are reckoned for a left-to-right row, and mirror turns them round at the moment of
// drawing. Mirroring a rectangle earlier would turn it twice.
void CalendarCell::paintHeader(QPainter* painter, const platform::Mirror& mirror, const QRect& rect, bool selected,
                               const pantry::Traits& traits) const
{
    if (dropTargeted) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // The inset of 3 keeps the outline inside the row: the pen is 2 wide and centred on the
        // path, so it covers 2 to 4 pixels from the edge.
        outline.addRoundedRect(QRectF(rect).adjusted(3, 3, -3, -3), 10, 10);
        painter->fillPath(outline, QColor::fromRgbF(0.66f, 0.66f, 0.66f, 0.066f));
        painter->setPen(QPen(Color::applicationTint().resolve(traits), 2));
        painter->drawPath(outline);
    }
    const QDateTime& day = entry->day;
    const int h = dayHeight();
    const QRect dayRect(rect.left() + planRowInset, rect.top() + planHeaderTop, h + 8, h);
    // A day at or before the epoch gets no number, weekday or month.
    if (day.toSecsSinceEpoch() > 0) {
        const QDate date = day.date();
        const bool today = date == pantry::Date::today().date();
        const QColor dayColor = selected ? Color::selectedTintText().resolve(traits)
                                : today  ? Color::applicationTint().resolve(traits)
                                         : Color::text().resolve(traits);
        const QColor textColor = selected ? Color::selectedTintText().resolve(traits) : Color::text().resolve(traits);
        painter->setFont(dayFont());
        painter->setPen(dayColor);
        const QLocale locale;
        // Right alignment makes the day numbers of all headers end at the same edge, next to the
        // weekday, however wide their digits are.
        mirror.drawText(painter, dayRect, Qt::AlignRight | Qt::AlignVCenter, locale.toString(date, QStringLiteral("dd")));
        // The baseline of text centred vertically in the day box, which the month shares. With a
        // box 44 high, an ascent of 35 and a descent of 9 it lies (44 + 35 - 9) / 2 = 35 below the
        // box's top.
        const int baseline =
            dayRect.top() +
            (dayRect.height() + QFontMetrics(dayFont()).ascent() - QFontMetrics(dayFont()).descent()) / 2;
        const int textLeft = dayRect.right() + 1 + 4;
        // Weekday and month run from beside the day number to the add button, on their baselines.
        const auto line = [&](const QFont& font, int onBaseline) {
            const QFontMetrics metrics(font);
            // The text is drawn top-aligned, so the rectangle starts one ascent above the wanted
            // baseline. Its width ends at the add button's place even on days that show no button.
            return QRect(textLeft, onBaseline - metrics.ascent(), planAddButton(rect).left() - textLeft,
                         metrics.height());
        };
        const QFont weekday = planWeekdayFont(pantry::FontWeight::medium);
        painter->setFont(weekday);
        painter->setPen(selected ? Color::secondarySelectedTintText().resolve(traits) : textColor);
        // The weekday stands on a baseline 2 above the middle of the day box and the month on that
        // of the digits, which makes two lines beside the number.
        mirror.drawText(painter, line(weekday, dayRect.center().y() - 2), Qt::AlignLeft | Qt::AlignTop,
                        locale.toString(date, QStringLiteral("dddd")));
        const QFont monthFont = planWeekdayFont(pantry::FontWeight::regular);
        painter->setFont(monthFont);
        QColor month = textColor;
        month.setAlphaF(0.5f);
        painter->setPen(month);
        mirror.drawText(painter, line(monthFont, baseline), Qt::AlignLeft | Qt::AlignTop, planMonthText(date));
    }
    // The same test guards the press in rowPressed, so the plus sign appears exactly where a press
    // would open the menu.
    if (isEditableDay(entry->day)) {
        const QRect button = mirror(planAddButton(rect));
        // The symbol is smaller than its 48 by 48 press area and sits in the middle of it.
        const int side = 22;
        painter->drawPixmap(QRect(button.center().x() - side / 2, button.center().y() - side / 2, side, side),
                            platform::Symbols::pixmap(QStringLiteral("plus"), side,
                                                      selected ? Color::selectedTintText().resolve(traits)
                                                               : Color::applicationTint().resolve(traits),
                                                      painter->device()->devicePixelRatioF()));
    }
}

void CalendarCell::paintEvent(QPainter* painter, const platform::Mirror& mirror, const QRect& rect, bool selected,
                              const pantry::Traits& traits, qreal ratio) const
{
    const auto& event = entry->event;
    const int left = rect.left() + planTextLeft();
    const int width = planTextWidth(rect.width());
    QString title = event ? event->title.value_or(QString()) : QString();
    if (title.isEmpty())
        title = QStringLiteral(" ");
    const int titleHeight = planWrappedHeight(planTitleFont(), title, width);
    painter->setFont(planTitleFont());
    painter->setPen(selected ? Color::selectedTintText().resolve(traits) : Color::text().resolve(traits));
    const QRect titleRect(left, rect.top() + planEventPadding, width, titleHeight);
    mirror.drawText(painter, titleRect, Qt::AlignLeft | Qt::TextWordWrap, title);
    if (event && !planTrimmed(event->notes).isEmpty()) {
        painter->setFont(planNotesFont());
        painter->setPen(selected ? Color::tertiarySelectedTintText().resolve(traits)
                                 : Color::tertiaryText().resolve(traits));
        // bottom() is the title's last pixel row, so 1 leads past it and 2 is the gap that
        // heightForWidth counts between title and notes.
        mirror.drawText(painter, QRect(left, titleRect.bottom() + 1 + 2, width, rect.bottom() - titleRect.bottom()),
                        Qt::AlignLeft | Qt::TextWordWrap, *event->notes);
    }
    // The symbol is chosen by the time of day, which an all-day event does not have.
    if (event && !event->allDay && event->startDate.isValid()) {
        const bool today = event->startDate.date() == pantry::Date::today().date();
        const QColor tint = selected ? Color::secondarySelectedTintText().resolve(traits)
                            : today  ? Color::applicationTint().resolve(traits)
                                     : Color::text().resolve(traits);
        const int side = QFontMetrics(planTitleFont()).height();
        // Centres the symbol between the row's inset and the start of the texts. With texts at 72
        // and a symbol 20 wide it begins at 16 + (72 - 16 - 20) / 2 = 34.
        const int boxLeft = rect.left() + planRowInset + (left - rect.left() - planRowInset - side) / 2;
        painter->drawPixmap(
            mirror(QRect(boxLeft, titleRect.top(), side, side)),
            platform::Symbols::pixmap(pantry::Date::calendarMealImageName(event->startDate), side, tint, ratio));
    }
}

CalendarViewController::CalendarViewController(std::shared_ptr<platform::ManagedObject> addingRecipeObject,
                                               QWidget* parent)
    : ListViewController(parent), addingRecipeObject_(std::move(addingRecipeObject))
{
    // The identifiers returned here must be among those registered below. Both create the same
    // CalendarCell, which tells a header from a meal by its entry.
    customCellReuseIdentifier = [](const pantry::IndexPath&, const PlanEntry& entry) {
        return entry->isSection ? QStringLiteral("SectionCell") : QStringLiteral("EventCell");
    };
    for (const QString& identifier : {QStringLiteral("SectionCell"), QStringLiteral("EventCell")})
        register_([] { return std::make_unique<CalendarCell>(); }, identifier);
}

CalendarViewController::~CalendarViewController() = default;

std::optional<QSize> CalendarViewController::preferredContentSize(const QWidget* over)
{
    // The rows decide only the width, the height is fixed; where the list has no preferred size,
    // neither has the plan.
    const std::optional<QSize> rows = ListViewController::preferredContentSize(over);
    return rows ? std::optional(QSize(rows->width(), formSheetHeight)) : std::nullopt;
}

PlannedRecipeScreen* CalendarViewController::recipeController() const
{
    return recipeController_;
}

void CalendarViewController::setRecipeController(PlannedRecipeScreen* screen)
{
    recipeController_ = screen;
    if (!screen)
        return;
    // The screen keeps this callback and may outlast the plan, hence the weak reference that is
    // checked before this is touched.
    screen->calendarNotesEdited = [this, alive = std::weak_ptr<int>(alive_)](const QString& text) {
        if (!alive.expired())
            saveCalendarNotes(text);
    };
}

void CalendarViewController::viewDidLoad()
{
    ListViewController::viewDidLoad();
    setWindowTitle(pantry::localized::text(QStringLiteral(".Plan")));
    // Lets eventFilter see mouse presses before the list acts on them.
    collectionView()->viewport()->installEventFilter(this);
    // A row's height follows from its event and the width alone.
    collectionView()->setKeepsRowHeights(true);
    pantry::Planning::shared().whenAuthorized(this, [this, alive = std::weak_ptr<int>(alive_)] {
        pantry::Planning::shared().fetch([this, alive](pantry::EventList events) {
            // The answer may come after the plan is gone, and only the first one may fill the
            // list: a second would scroll the user back to today and add another observer.
            if (alive.expired() || loadedEvents_)
                return;
            loadedEvents_ = true;
            applyEvents(events, false);
            // Has to follow applyEvents, as today's header can be found only once the rows are
            // there.
            scrollToToday();
            // Listening begins after the first fill, so a change notice cannot put rows into a
            // list that has not loaded yet.
            listObserver_ = platform::NotificationCenter::default_().addObserver(
                pantry::Planning::listChangedNotification, &pantry::Planning::shared(),
                [this](const platform::Notification& note) { externalChange(note); });
            setReady();
        });
    });
    // The program's day tracker notices a new day also after the machine slept over midnight,
    // which a timer of the list's own would not count.
    DayTracker::shared().addObserver(this, [this] { applyEvents(pantry::Planning::shared().events(), true); });
}

// Only the first call has an effect. The handler is taken out of its member, so it runs once at
// most, and it runs later from the main queue, not inside the caller; it is dropped if the plan is
// gone by then.
void CalendarViewController::setReady()
{
    if (isReady_)
        return;
    isReady_ = true;
    if (auto handler = std::exchange(readyHandler, nullptr))
        platform::Queue::main().async([handler = std::move(handler), alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired())
                handler();
        });
}

// Called before each snapshot, so that entries kept for one calendar are not carried over when the
// user's calendar becomes another one.
void CalendarViewController::resetIfCalendarChanged()
{
    const auto calendar = pantry::Planning::shared().calendar();
    const QString identifier = calendar ? calendar->calendarIdentifier : QString();
    if (identifier != calendarIdentifier_)
        days_.reset();
    calendarIdentifier_ = identifier;
}

QList<PlanEntry> CalendarViewController::makeSnapshot(const pantry::EventList& events)
{
    resetIfCalendarChanged();
    return days_.snapshot(events);
}

void CalendarViewController::applyEvents(const pantry::EventList& events, bool animated)
{
    SnapshotType snapshot;
    snapshot.appendSections({pantry::Date::fourteenDaysAgoToday()});
    snapshot.appendItems(makeSnapshot(events));
    // Cells are reloaded even where their entries stay the same, because a header's look also
    // depends on the current date: after midnight the tint for today belongs to another row.
    apply(snapshot, true, animated);
}

void CalendarViewController::applyChangedEvents(const pantry::EventList& events, const pantry::EventList& changed)
{
    SnapshotType snapshot;
    snapshot.appendSections({pantry::Date::fourteenDaysAgoToday()});
    // Comes before the days_.event calls below: building the snapshot may reset days_, and the
    // entries to reload must be those of the new state.
    snapshot.appendItems(makeSnapshot(events));
    QList<PlanEntry> reloaded;
    for (const auto& event : changed)
        reloaded.append(days_.event(event));
    snapshot.reloadItems(reloaded);
    // Only the changed meals were marked for reloading, so the other cells are left alone, unlike
    // in applyEvents.
    apply(snapshot, false, true);
}

void CalendarViewController::externalChange(const platform::Notification& notification)
{
    const QVariant list = notification.userInfo.value(pantry::Planning::notificationUserInfoListKey);
    // A notice that carries no event list is ignored and the rows stay as they are.
    if (!list.canConvert<pantry::EventList>())
        return;
    applyEvents(list.value<pantry::EventList>(), true);
}

void CalendarViewController::configure(CalendarCell& cell, const pantry::IndexPath& path, const PlanEntry& item)
{
    ListViewController::configure(cell, path, item);
    // Set after the base class has configured the cell, so that the plan's choice wins.
    cell.showsMultiselectAccessory = false;
    cell.entry = item;
    cell.isAdding = isAdding();
    // Only a header can be marked as the drop target. The value is worked out at each
    // configuration, so a cell used again for another row loses an old mark.
    cell.dropTargeted = item->isSection && dropTargetDay && *dropTargetDay == item->day;
    // Rows are divided from where the texts begin: a header's weekday, a meal's title.
    cell.separatorInsets = QMargins(planTextLeft(), 0, 0, 0);
}

PlanEntry CalendarViewController::selectedEntry() const
{
    const QList<PlanEntry> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Writes to the meal selected at this moment and does nothing without one or on a header. A note
// keeps its text in the event's title, a meal in its notes; show reads them back by the same rule.
void CalendarViewController::saveCalendarNotes(const QString& text)
{
    const PlanEntry entry = selectedEntry();
    if (!entry || !entry->event)
        return;
    platform::Event& event = *entry->event;
    const QString trimmed = text.trimmed();
    if (planIsNote(event))
        event.title = trimmed;
    else
        event.notes = trimmed;
    // A failed save is only logged, and the event in memory keeps the new text.
    if (auto saved = pantry::Planning::shared().store()->save(event, true); !saved)
        qCWarning(lcServices) << "Calendar notes could not be saved:" << saved.error().message;
    collectionView()->viewport()->update();
}

// Fills the recipe screen, if there is one, for a planned recipe, a note or a meal whose recipe is
// not found. Without an event the notes area is hidden.
void CalendarViewController::show(const std::shared_ptr<pantry::Recipe>& recipe,
                                  const std::shared_ptr<platform::Event>& event, bool cancelEditing)
{
    PlannedRecipeScreen* screen = recipeController_;
    if (!screen)
        return;
    screen->calendarNotes()->clearFocus();
    QString notes;
    if (event)
        notes = planIsNote(*event) ? event->title.value_or(QString()) : event->notes.value_or(QString());
    screen->setCalendarNotes(notes);
    screen->show(recipe, cancelEditing);
    screen->calendarNotesViewStack()->setVisible(bool(event));
    // Colour and font are set back on each call, since the case of a missing recipe below leaves
    // them grey and italic.
    screen->descriptionView()->setTextColor(Color::text());
    screen->descriptionView()->setTextFont(Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::medium));
    if (!recipe && event) {
        if (planIsNote(*event)) {
            // A note with a time is headed by its meal; an all-day note gets no such heading.
            if (!event->allDay)
                screen->titleView()->setString(pantry::PlanDays::mealTitle(*event));
        } else {
            screen->titleView()->setString(event->title.value_or(QString()));
            screen->descriptionView()->setString(
                pantry::localized::text(QStringLiteral("recipe.notFoundInCollection")));
            screen->descriptionView()->setTextColor(Color::tertiaryText());
            screen->descriptionView()->setTextFont(Font::italic(Font::preferredFont(pantry::TextStyle::body)));
        }
    }
    // A note or a missing recipe shows through its title alone.
    screen->updatePlaceholder();
}

void CalendarViewController::hideEvent(QHideEvent* event)
{
    // Remembers the row at the top edge by probing one pixel below it, halfway across. It is
    // looked up before the base class handles the hiding.
    hiddenTop_ = entryAt(QPoint(collectionView()->viewport()->width() / 2, 1));
    ListViewController::hideEvent(event);
}

void CalendarViewController::showEvent(QShowEvent* event)
{
    ListViewController::showEvent(event);
    // A list out of sight forgets where it stood once it is laid out anew, as it is when the
    // window changes its layout: it would come back at its first day, two weeks ago.
    if (PlanEntry top = std::exchange(hiddenTop_, nullptr))
        QTimer::singleShot(0, this, [this, top] {
            // Runs from the event loop, after the pending work of showing. If the remembered row
            // has left the plan meanwhile, the list stays where it is.
            if (const QModelIndex index = modelIndex(top); index.isValid())
                collectionView()->scrollTo(index, QAbstractItemView::PositionAtTop);
        });
}

// Finds the entry by comparing model indexes along the snapshot, which takes time in proportion to
// the number of rows. A point beside or below the rows gives null.
PlanEntry CalendarViewController::entryAt(const QPoint& viewportPosition) const
{
    const QModelIndex index = collectionView()->indexAt(viewportPosition);
    if (!index.isValid())
        return nullptr;
    for (const PlanEntry& entry : snapshot().itemIdentifiers())
        if (modelIndex(entry) == index)
            return entry;
    return nullptr;
}

void CalendarViewController::scrollToToday()
{
    const PlanEntry today = days_.day(pantry::Date::today());
    const auto index = modelIndex(today);
    if (index.isValid())
        collectionView()->scrollTo(index, QAbstractItemView::PositionAtTop);
}

// Offers breakfast, lunch and dinner at the times set in the settings when the menu is built.
// Outside adding, a submenu offers the same meals for a note.
QMenu* CalendarViewController::addMenu(const QDateTime& day, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const pantry::Settings& settings = pantry::Settings::shared();
    const struct {
        QString key;
        QString image;
        Time time;
    } meals[] = {
        {QStringLiteral("plan.Breakfast"), pantry::Planning::Image::Name::breakfast, settings.calendarBreakfast()},
        {QStringLiteral("plan.Lunch"), pantry::Planning::Image::Name::lunch, settings.calendarLunch()},
        {QStringLiteral("plan.Dinner"), pantry::Planning::Image::Name::dinner, settings.calendarDinner()}};
    // The ellipsis announces a further step, the recipe picker; while adding, the recipe is
    // already known and the choice plans it at once.
    const QString ellipsis = isAdding() ? QString() : pantry::localized::text(QStringLiteral("..."));
    for (const auto& meal : meals) {
        // Joins the header's day with the meal's time: a breakfast set to 8:30 gives that day at
        // 8:30.
        const QDateTime date = pantry::Date::with(day, meal.time.hour, meal.time.minute);
        QAction* action =
            menu->addAction(platform::Symbols::icon(meal.image), pantry::localized::text(meal.key) + ellipsis);
        connect(action, &QAction::triggered, this, [this, date] { plan(date); });
    }
    if (isAdding())
        return menu;
    QMenu* notes = menu->addMenu(platform::Symbols::icon(QStringLiteral("note.text")),
                                 pantry::localized::text(QStringLiteral("recipe.Notes")));
    for (const auto& meal : meals) {
        const QDateTime date = pantry::Date::with(day, meal.time.hour, meal.time.minute);
        const QString name = pantry::localized::text(meal.key);
        QAction* action = notes->addAction(platform::Symbols::icon(meal.image), name);
        connect(action, &QAction::triggered, this, [this, date, name] { addNote(date, name); });
    }
    return menu;
}

// Authorization may be answered later, so the plan may be gone by then. While adding, the given
// recipe is planned directly; otherwise a picker asks for one first.
void CalendarViewController::plan(const QDateTime& date)
{
    pantry::Planning::shared().whenAuthorized(this, [this, date, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired())
            return;
        if (isAdding()) {
            // Nothing is planned if the object handed to the constructor is null or not a
            // RecipeStore.
            if (const auto recipe = std::dynamic_pointer_cast<pantry::RecipeStore>(addingRecipeObject_))
                pantry::Planning::shared().create(*recipe, date);
            return;
        }
        auto* picker = new RecipeSelector;
        // Captures the date alone, so the picker's answer does not depend on this controller still
        // being there.
        picker->handler = [date](const std::shared_ptr<RecipeObject>& recipe) {
            pantry::Planning::shared().create(*recipe, date);
        };
        picker->present(this);
    });
}

void CalendarViewController::addNote(const QDateTime& date, const QString& meal)
{
    auto* editor = new CreateNotesController(date, pantry::localized::text(QStringLiteral("recipe.Notes")) +
                                                       QStringLiteral(": ") + meal);
    editor->loadViewIfNeeded();
    // The editor is presented by the root controller, and by the plan itself only where there is
    // no root.
    pantry::ViewControllerBase* presenter = RootViewController::shared();
    if (!presenter)
        presenter = this;
    presenter->present(editor, true);
}

bool CalendarViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends a double click in place of the second press, so both must be handled or a quick
    // second click would slip past to the list.
    const bool pressed = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (watched == collectionView()->viewport() && pressed) {
        auto* press = static_cast<QMouseEvent*>(event);
        // Only the plan chooses its rows: the list would choose the row under any button, a
        // day header included, and a row chosen by the right button would no longer open
        // when clicked. The row's menu comes with the right button all the same.
        if (press->button() != Qt::LeftButton)
            return true;
        const QModelIndex index = collectionView()->indexAt(press->position().toPoint());
        if (index.isValid()) {
            // For a press on a row, rowPressed has the last word: true swallows the press, false
            // lets the list handle it. Presses outside the rows go on to the base class.
            for (const PlanEntry& entry : snapshot().itemIdentifiers())
                if (modelIndex(entry) == index)
                    return rowPressed(entry, collectionView()->visualRect(index), press->position().toPoint());
        }
    }
    return ListViewController::eventFilter(watched, event);
}

bool CalendarViewController::rowPressed(const PlanEntry& entry, const QRect& row, const QPoint& at)
{
    // Claims only a press on the add button of an editable day's header; false leaves every other
    // press to the list's own handling.
    if (!entry->isSection || !CalendarCell::isEditableDay(entry->day) || !CalendarCell::addButtonRect(row, collectionView()->viewport()).contains(at))
        return false;
    QMenu* menu = addMenu(entry->day, this);
    // popup returns at once while the menu is still open, so the menu has to delete itself on
    // closing; otherwise one would pile up under this controller with each press.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu opens below the button and runs towards the row's middle, as the layout reads.
    const QRect button = CalendarCell::addButtonRect(row, collectionView()->viewport());
    menu->popup(collectionView()->viewport()->mapToGlobal(isRightToLeft() ? button.bottomRight() : button.bottomLeft()));
    return true;
}

} // namespace nimo

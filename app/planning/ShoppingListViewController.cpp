/*
 * Shows groceries as painted rows and edits one of them at a time in place. Lists reach the screen
 * through applyReminders, which filters them by mode into a one-section snapshot; configure then
 * hands each cell its item and editing state. A press toggles the tick or starts an edit, for
 * which a single pair of fields is laid over the row, and typed text flows into the item and back
 * through reloadItem. Ending an edit sends the texts through contentEdited to the shared shopping
 * service, or just to the item in adding mode. finishEditing and commitAdding clear editing_ and
 * addingItem_ before they call the service.
 */
#include "app/planning/ShoppingListViewController.h"

#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace nimo {

namespace Color = pantry::Color;
namespace Font = pantry::Font;

namespace {

// The measured height and the painted positions both rest on these margins, through
// heightForWidth, tickRect and textRect, so a new margin must go through all three.
constexpr int groceryTop = 12;
constexpr int groceryRight = 8;
constexpr int groceryBottom = 12;
constexpr int groceryLeft = 8;

// Tick size, first line and amount offset are all derived from this height, so they grow together
// when the title font does.
int groceryLineHeight()
{
    return QFontMetrics(ShoppingListCell::titleFont()).height();
}

// A missing text, an empty one and one of spaces alone count alike.
bool groceryBlank(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed().isEmpty();
}

} // namespace

QFont ShoppingListCell::titleFont()
{
    return Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::semibold);
}

QFont ShoppingListCell::amountFont()
{
    return Font::preferredFont(pantry::TextStyle::subheadline, pantry::FontWeight::semibold,
                               pantry::UIFontDescriptorSystemDesign::rounded);
}

QRect ShoppingListCell::tickRect(const QRect& row)
{
    // With a line height of 20 the side is 40 and the centre lies 22 below the row's top, so the
    // box runs from 2 to 41. It stays on the first line however far the title wraps.
    const int side = 2 * groceryLineHeight();
    const int centre = row.top() + groceryTop + groceryLineHeight() / 2;
    return QRect(row.left() + groceryLeft, centre - side / 2, side, side);
}

QRect ShoppingListCell::textRect(const QRect& row)
{
    // QRect::right() is the last pixel inside, hence the + 1. For a row 300 wide at 0 and a line
    // height of 20, the tick ends at 47, the text starts at 48 and its width is 299 - 8 - 48 =
    // 243.
    const int left = tickRect(row).right() + 1;
    return QRect(left, row.top() + groceryTop, row.right() - groceryRight - left, row.height() - groceryTop);
}

bool ShoppingListCell::isDimmed() const
{
    // A cell without an item counts as not completed. With dimCompleted true a ticked item gives
    // true == true and is dimmed; with it false, the unticked item gives false == false and is
    // dimmed instead.
    return (item && item->completed) == dimCompleted;
}

bool ShoppingListCell::showsAmount() const
{
    // A new item with a blank title keeps room for its amount although it has no notes yet. Both
    // heightForWidth and paint ask here, so they agree on whether the line exists.
    return item && (!groceryBlank(item->notes) || isEditing || (item->isNew() && groceryBlank(item->title)));
}

int ShoppingListCell::heightForWidth(int width) const
{
    // The height of 100 is a filler, as just the width is read. A row narrower than its margins
    // would give a negative width, so at least 1 is kept.
    const int textWidth = std::max(textRect(QRect(0, 0, width, 100)).width(), 1);
    const QString title = item ? item->title.value_or(QString()) : QString();
    // While the row is edited the live field decides the height, since its layout may differ from
    // that of the painted title.
    const int titleHeight =
        isEditing && editingTitle
            ? editingTitle->heightForWidth(textWidth)
            : QFontMetrics(titleFont()).boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, title).height();
    // An empty title still takes one line: with a line height of 20 and no amount the row is 12 +
    // 20 + 12 = 44 high.
    int height = groceryTop + std::max(groceryLineHeight(), titleHeight);
    // The gap of 2 is the one layOutFields leaves between the fields, the 4 further down is the
    // one paint leaves above the amount. Each pair has to change together, or the amount no longer
    // fits its row.
    if (isEditing && editingAmount)
        height += editingAmount->heightForWidth(textWidth) + 2;
    else if (showsAmount())
        height += QFontMetrics(amountFont())
                      .boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, item->notes.value_or(QString()))
                      .height() +
                  4;
    return height + groceryBottom;
}

void ShoppingListCell::paint(QPainter* painter, const QRect& rect, const pantry::CellState& state,
                             const QWidget* widget)
{
    const pantry::Traits traits = platform::AppearanceState::shared().traits(widget);
    painter->save();
    painter->fillRect(rect, Color::background().resolve(traits));
    if (state.selected)
        painter->fillRect(rect, QColor::fromRgbF(1, 1, 1, 0.02f));
    if (item) {
        const bool completed = item->completed;
        const QColor text = (isDimmed() ? Color::tertiaryText() : Color::text()).resolve(traits);
        const QColor amount = (isDimmed() ? Color::tertiaryText() : Color::applicationTint()).resolve(traits);
        const platform::Mirror mirror(widget, rect);
        const QRect tick = tickRect(rect);
        // The drawn mark is smaller than the area that takes the press: with a line height of 20
        // it is 24 wide, centred in a tick box of 40.
        const int side = groceryLineHeight() + 4;
        const QRect box = mirror(QRect(tick.center().x() - side / 2, tick.center().y() - side / 2, side, side));
        if (completed) {
            painter->drawPixmap(box, platform::Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), side,
                                                               Color::applicationTint().resolve(traits),
                                                               widget ? widget->devicePixelRatioF() : 1.0));
        } else {
            // The open tick is a plain filled disc.
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Color::quinaryText().resolve(traits));
            painter->drawEllipse(QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5));
        }
        // The texts of an edited row are left out because the fields lie over the same place;
        // painting them too would show them twice.
        if (!isEditing) {
            const QRect area = textRect(rect);
            painter->setFont(titleFont());
            painter->setPen(text);
            const QString title = item->title.value_or(QString());
            const QRect titleBox = painter->boundingRect(area, Qt::TextWordWrap, title);
            mirror.drawText(painter, area, Qt::AlignLeft | Qt::TextWordWrap, title);
            if (showsAmount()) {
                painter->setFont(amountFont());
                painter->setPen(amount);
                // The title's box may be empty, so the first line's bottom is the least that
                // counts. With the area's top at 12, a line height of 20 and a one-line title,
                // both values are 31 and the amount starts at 36.
                const int top = std::max(titleBox.bottom(), area.top() + groceryLineHeight() - 1) + 1 + 4;
                mirror.drawText(painter, QRect(area.left(), top, area.width(), rect.bottom() - top),
                                Qt::AlignLeft | Qt::TextWordWrap, item->notes.value_or(QString()));
            }
        }
    }
    painter->restore();
}

ShoppingRowEditor::ShoppingRowEditor(QWidget* parent)
    : QWidget(parent), title_(new pantry::IngredientsTextView(this)), amount_(new pantry::TextView(this))
{
    // An item is plain words: no amounts picked out, no formatting bar, no inset for numbers.
    title_->disableEditBarItems = true;
    title_->setCommentsOnly(true);
    title_->setInsetList(false);
    title_->setTextFont(ShoppingListCell::titleFont());
    title_->setEditable(true);
    title_->setSelectable(true);
    title_->delegate = this;
    amount_->setTextFont(ShoppingListCell::amountFont());
    amount_->setPlaceholder(pantry::localized::text(QStringLiteral("recipe.Amount")));
    amount_->setInputMethodHints(Qt::ImhPreferNumbers);
    amount_->setEditable(true);
    amount_->setSelectable(true);
    amount_->delegate = this;
    title_->installEventFilter(this);
    amount_->installEventFilter(this);
    // dimmed_ has no value yet and so equals neither true nor false: this first call gets past the
    // early return and gives the fields their colours.
    setDimmed(false);
}

ShoppingRowEditor::~ShoppingRowEditor()
{
    // The fields are children and are deleted by QWidget's destructor, after this class's own part
    // is gone. Without a delegate they cannot call back into it then.
    title_->delegate = nullptr;
    amount_->delegate = nullptr;
}

void ShoppingRowEditor::setDimmed(bool dimmed)
{
    // Restyling the fields lays their texts out anew: only when the row's colours change.
    if (dimmed_ == dimmed)
        return;
    dimmed_ = dimmed;
    const pantry::DynamicColor text = dimmed ? Color::tertiaryText() : Color::text();
    const pantry::DynamicColor amount = dimmed ? Color::tertiaryText() : Color::applicationTint();
    title_->setTextColor(text);
    title_->setEditableTextColor(text);
    amount_->setTextColor(amount);
    amount_->setEditableTextColor(amount);
}

// Both fields report here without saying which one changed; the listener reads both texts.
void ShoppingRowEditor::textViewDidChange(pantry::TextViewBase*)
{
    emit edited();
}

bool ShoppingRowEditor::hasFocusInside() const
{
    return title_->hasFocus() || amount_->hasFocus();
}

// The item's field as tall as its wrapped lines, the amount below it.
void ShoppingRowEditor::layOutFields()
{
    // The title's height depends on the width, so it is asked for first and the amount is placed
    // from it. The gap of 2 is counted in the cell's heightForWidth as well.
    const int titleHeight = title_->heightForWidth(width());
    title_->setGeometry(0, 0, width(), titleHeight);
    amount_->setGeometry(0, titleHeight + 2, width(), amount_->heightForWidth(width()));
}

void ShoppingRowEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutFields();
}

bool ShoppingRowEditor::event(QEvent* event)
{
    // A field reports a change of its text before laying it out; the height it asks for
    // once laid out comes here.
    if (event->type() == QEvent::LayoutRequest) {
        // The fields take their new heights first; the signal then has the controller measure the
        // row again and fit the editor to it.
        layOutFields();
        emit fieldResized();
    }
    return QWidget::event(event);
}

bool ShoppingRowEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // A move between the two fields keeps the edit open: look once focus has settled.
        QPointer<ShoppingRowEditor> guard(this);
        // The guard covers an editor deleted before the block runs. A hidden editor stays silent,
        // as finishEditing has already ended its edit or its row is not in the list.
        platform::Queue::main().async([guard] {
            if (guard && guard->isVisible() && !guard->hasFocusInside())
                emit guard->focusLeft();
        });
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape ends the edit the way a loss of focus does: the typed text is kept, not reverted.
        if (key == Qt::Key_Escape) {
            emit focusLeft();
            return true;
        }
        // Return in the item moves on to its amount, in the amount it ends the row; a field's
        // lines come only from pasting.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == title_)
                emit titleReturned();
            else
                emit amountReturned();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The editor is a child of the viewport, so the rects that visualRect returns serve directly as
// its coordinates, and it is clipped along with the rows.
ShoppingListViewController::ShoppingListViewController(Mode mode, std::optional<QString> addingString, QWidget* parent)
    : ListViewController(parent),
      mode_(mode),
      addingString_(std::move(addingString)),
      editor_(new ShoppingRowEditor(collectionView()->viewport()))
{
    editor_->hide();
    connect(editor_, &ShoppingRowEditor::titleReturned, this, [this] { focusAmount(); });
    connect(editor_, &ShoppingRowEditor::amountReturned, this, [this] { amountReturned(); });
    connect(editor_, &ShoppingRowEditor::focusLeft, this, [this] { finishEditing(); });
    connect(editor_, &ShoppingRowEditor::edited, this, [this] {
        // With no row being edited the text belongs to no item. Otherwise the item takes both
        // texts at each change, so it already holds them before finishEditing reports the edit.
        if (!editing_)
            return;
        editing_->title = editor_->title()->string();
        editing_->notes = editor_->amount()->string();
        reloadItem(editing_);
    });
    connect(editor_, &ShoppingRowEditor::fieldResized, this, [this] {
        // The row may have left the snapshot while its edit is still open, and then there is
        // nothing to reload.
        if (editing_ && modelIndex(editing_).isValid())
            reloadItem(editing_);
    });
    connect(collectionView()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEditor(); });
}

ShoppingListViewController::~ShoppingListViewController() = default;

void ShoppingListViewController::viewDidLoad()
{
    ListViewController::viewDidLoad();
    collectionView()->viewport()->installEventFilter(this);
    updateTitle();
    // Adding mode works on items made from the given text. It returns before the fetch and the
    // observer, so changes of the real list do not replace what is being chosen.
    if (mode_ == Mode::adding) {
        addingReminders_ = pantry::Shopping::shared().reminders(addingString_.value_or(QString()));
        applyReminders(addingReminders_, true);
        return;
    }
    pantry::Shopping::shared().whenAuthorized(this, [this, alive = std::weak_ptr<int>(alive_)] {
        // alive_ goes with the controller's members, which makes the weak pointer expire: an
        // answer that comes after that is dropped before it touches this.
        pantry::Shopping::shared().fetch([this, alive](pantry::ReminderList reminders) {
            if (alive.expired())
                return;
            // An item "+" began while the list was on its way keeps its row.
            applyReminders(withAddingItem(reminders), true);
            // Set after the first apply, so the first list appears without animation and later
            // ones may animate.
            isReady_ = true;
        });
    });
    listObserver_ = platform::NotificationCenter::default_().addObserver(
        pantry::Shopping::listChangedNotification, &pantry::Shopping::shared(),
        [this](const platform::Notification& note) { externalChange(note); });
}

void ShoppingListViewController::updateTitle()
{
    setWindowTitle(mode_ == Mode::completed ? QString() : pantry::localized::text(QStringLiteral(".Groceries")));
}

void ShoppingListViewController::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    // Until the first fetch is in, storing the mode is enough: applyReminders reads it when the
    // list arrives.
    mode_ = mode;
    // The service's whole list: the items shown so far may lack those the new mode shows.
    if (isReady_)
        applyReminders(mode_ == Mode::adding ? addingReminders_ : pantry::Shopping::shared().reminders(), true);
    updateTitle();
}

void ShoppingListViewController::applyReminders(const pantry::ReminderList& reminders, bool animated)
{
    // With an open item A and a completed B, completed mode keeps B, open mode keeps A, and the
    // all and adding modes keep both.
    QList<Grocery> kept;
    for (const Grocery& reminder : reminders)
        if ((mode_ != Mode::completed || reminder->completed) && (mode_ != Mode::open || !reminder->completed))
            kept.append(reminder);
    SnapshotType snapshot;
    snapshot.appendSections({0});
    snapshot.appendItems(kept);
    apply(snapshot, true, animated && isReady_);
    // The edited row may have moved or gone with the new snapshot, so the fields follow it or
    // hide.
    placeEditor();
}

pantry::ReminderList ShoppingListViewController::items() const
{
    pantry::ReminderList list = snapshot().itemIdentifiers();
    // Blank new rows come out first, as withAddingItem puts the one being added back in its place.
    // Once addingItem_ is cleared, this is also what makes a cancelled row disappear.
    list.removeIf([](const Grocery& item) { return item->isNew() && groceryBlank(item->title); });
    return withAddingItem(list);
}

pantry::ReminderList ShoppingListViewController::withAddingItem(const pantry::ReminderList& list) const
{
    // The item being added sits between the open and the completed ones.
    if (!addingItem_)
        return list;
    // Open A, completed B and open C become A, C, the new item, B: the order within each group is
    // kept.
    pantry::ReminderList ordered;
    for (const Grocery& item : list)
        if (!item->completed)
            ordered.append(item);
    ordered.append(addingItem_);
    for (const Grocery& item : list)
        if (item->completed)
            ordered.append(item);
    return ordered;
}

void ShoppingListViewController::createItem()
{
    // insertNewItem does nothing in this class; a subclass decides how the new row is made and
    // opened.
    pantry::Shopping::shared().whenAuthorized(this, [this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired())
            insertNewItem();
    });
}

void ShoppingListViewController::addItem(std::function<void(const Grocery&)> completion)
{
    // The empty item is not handed to the service's add until commitAdding. If none can be made,
    // no row appears and the completion is not called; otherwise the row is applied first, so that
    // the completion can start editing it.
    addingItem_ = pantry::Shopping::shared().makeEmptyItem();
    editingItem = addingItem_;
    if (!addingItem_)
        return;
    applyReminders(items(), true);
    if (completion)
        completion(addingItem_);
}

void ShoppingListViewController::cancelAdding()
{
    addingItem_.reset();
    editingItem.reset();
    // finishEditing can arrive here by way of contentEdited and still reloads the row afterwards,
    // so the row is taken out on a later turn of the main queue.
    platform::Queue::main().async([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired())
            applyReminders(items(), true);
    });
}

void ShoppingListViewController::commitAdding(const QString& text, const std::optional<QString>& amount)
{
    if (text.trimmed().isEmpty() || !addingItem_) {
        cancelAdding();
        return;
    }
    // addingItem_ is emptied before the add: a list change that the add brings about would
    // otherwise have withAddingItem insert the same item a second time.
    const Grocery item = std::exchange(addingItem_, nullptr);
    editingItem.reset();
    item->title = text;
    item->notes = amount;
    pantry::Shopping::shared().add({item}, false, std::nullopt);
}

void ShoppingListViewController::externalChange(const platform::Notification& notification)
{
    const QVariant value = notification.userInfo.value(pantry::Shopping::notificationUserInfoListKey);
    // A notification that carries no list leaves the rows as they are.
    if (!value.canConvert<pantry::ReminderList>())
        return;
    applyReminders(withAddingItem(value.value<pantry::ReminderList>()), true);
}

void ShoppingListViewController::toggle(const Grocery& given)
{
    const Grocery item = pantry::EKReminder::singleton(given);
    // The item still being added cannot be ticked: it belongs among the open ones until it is
    // committed.
    if (!item || item == addingItem_)
        return;
    if (mode_ == Mode::adding) {
        // In adding mode the flag means chosen. It stays on the item and the service hears
        // nothing; itemsDidChange tells a subclass that the choice is different.
        item->completed = !item->completed;
        reloadItem(item);
        itemsDidChange();
        return;
    }
    pantry::Shopping::shared().set(*item, !item->completed);
    reloadItem(item);
}

// Three ways out: the item being added is committed or, when its title is blank, cancelled; an
// item of the lists goes to the service; an ingredient of the adding sheet just keeps the texts.
// An empty amount becomes no amount in the first case alone.
void ShoppingListViewController::contentEdited(const Grocery& item, const QString& title, const QString& amount)
{
    if (item == addingItem_) {
        commitAdding(title, amount.isEmpty() ? std::nullopt : std::optional<QString>(amount));
    } else if (mode_ != Mode::adding) {
        pantry::Shopping::shared().update(*item, title, amount);
    } else {
        item->title = title;
        item->notes = amount;
        itemsDidChange();
    }
}

void ShoppingListViewController::configure(ShoppingListCell& cell, const pantry::IndexPath& path, const Grocery& item)
{
    ListViewController::configure(cell, path, item);
    cell.showsMultiselectAccessory = false;
    cell.dimCompleted = mode_ != Mode::adding;
    cell.item = pantry::EKReminder::singleton(item);
    // The same item object must be in editing_ for the row to count as edited. The cell then
    // measures itself by the live fields instead of the item's texts.
    cell.isEditing = editing_ && editing_ == item;
    cell.editingTitle = cell.isEditing ? editor_->title() : nullptr;
    cell.editingAmount = cell.isEditing ? editor_->amount() : nullptr;
    // Rows are divided from where the item's text begins, not under the tick.
    cell.separatorInsets = QMargins(ShoppingListCell::textRect(QRect()).left(), 0, 0, 0);
    if (cell.isEditing)
        editor_->setDimmed(cell.isDimmed());
}

QRect ShoppingListViewController::rowRect(const Grocery& item) const
{
    const QModelIndex index = modelIndex(item);
    return index.isValid() ? collectionView()->visualRect(index) : QRect();
}

void ShoppingListViewController::reloadItem(const Grocery& item)
{
    SnapshotType again = snapshot();
    again.reloadItems({item});
    apply(again, false, false);
    // The row grows and shrinks with the text being typed: measured now rather than on the
    // next turn, so that the fields over it keep to it at every keystroke.
    collectionView()->doItemsLayout();
    placeEditor();
}

void ShoppingListViewController::beginEditing(const Grocery& item, bool amount)
{
    // A second call for the row being edited must not refill the fields, which would move the
    // caret.
    if (editing_ == item)
        return;
    // There is one editor for all rows, so the previous row's texts are reported before the new
    // ones overwrite them.
    if (editing_)
        finishEditing();
    editing_ = item;
    editor_->title()->setString(item->title.value_or(QString()));
    editor_->amount()->setString(item->notes.value_or(QString()));
    // The fields are filled before this reload because the row's height is taken from them; it
    // also places the editor over the row before the keyboard goes there.
    reloadItem(item);
    editor_->show();
    if (amount) {
        focusAmount();
    } else {
        editor_->title()->becomeFirstResponder();
        // An empty selection at the end: typing continues the title, whereas focusAmount selects
        // the whole amount.
        editor_->title()->setSelectedRange({editor_->title()->string().size(), 0});
    }
}

void ShoppingListViewController::finishEditing()
{
    // Emptied first, so a nested call, or a list change during the save, finds no edit and the
    // texts are reported once.
    const Grocery item = std::exchange(editing_, nullptr);
    editor_->hide();
    if (!item)
        return;
    const QString title = editor_->title()->string();
    const QString amount = editor_->amount()->string();
    contentEdited(item, title, amount);
    // Saving may have removed the row, for instance when the list shown no longer includes the
    // item.
    if (modelIndex(item).isValid())
        reloadItem(item);
}

void ShoppingListViewController::focusAmount()
{
    pantry::TextView* amount = editor_->amount();
    amount->becomeFirstResponder();
    amount->setSelectedRange({0, amount->string().size()});
}

void ShoppingListViewController::placeEditor()
{
    if (!editing_) {
        editor_->hide();
        return;
    }
    const QRect row = rowRect(editing_);
    // The edit itself stays open while its row is missing; the fields come back when a later call
    // finds the row again.
    if (!row.isValid()) {
        editor_->hide();
        return;
    }
    // The same text rect and mirroring as in paint, so the typed text falls where the painted one
    // was.
    const QRect text = platform::Mirror(this, row)(ShoppingListCell::textRect(row));
    editor_->setGeometry(text.left(), text.top(), text.width(), row.bottom() - text.top());
    editor_->show();
}

void ShoppingListViewController::hideEvent(QHideEvent* event)
{
    ListViewController::hideEvent(event);
    // Spontaneous hide events come from the window system, as when the window is minimized; the
    // edit then stays open.
    if (!event->spontaneous())
        finishEditing();
}

void ShoppingListViewController::resizeEvent(QResizeEvent* event)
{
    ListViewController::resizeEvent(event);
    placeEditor();
}

bool ShoppingListViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == collectionView()->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = collectionView()->indexAt(at);
        // The index under the press is matched to its item by comparing model indexes. With no
        // valid index the loop passes over all items and the press counts as one outside the rows.
        for (const Grocery& item : snapshot().itemIdentifiers()) {
            if (!index.isValid() || modelIndex(item) != index)
                continue;
            const QRect row = collectionView()->visualRect(index);
            // Tested against the mirrored tick box, so the press area lies where the tick is
            // painted. The rest of the row opens the title for typing.
            if (platform::Mirror(this, row)(ShoppingListCell::tickRect(row)).contains(at))
                toggle(item);
            else
                beginEditing(item);
            return true;
        }
        // A press below the rows ends the edit in progress.
        if (editing_)
            finishEditing();
        // Presses on the viewport are consumed here whether or not they hit a row, so the list's
        // own press handling does not run as well.
        return true;
    }
    return ListViewController::eventFilter(watched, event);
}

} // namespace nimo

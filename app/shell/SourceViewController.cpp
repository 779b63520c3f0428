/*
 * Shows the sidebar as one flat list of rows and turns clicks, drags and drops on it into section
 * changes. applySnapshot rebuilds the rows from Source::regular(), the sections' child items and
 * the stored fold state; it runs on first appearance, after a fold changes and when a section
 * reports new children. A click goes through choose, the editing guard and didSelect, which writes
 * the selection into Content. The highlight comes back the other way: updateSelection reads it
 * from Content, so Content and not the list decides what is selected. An event filter on the
 * list's viewport handles the disclosure arrows, outgoing drags and drops.
 */
#include "app/shell/SourceViewController.h"

#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SidebarActions.h"
#include "app/shell/SidebarDrop.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimo {

namespace {

constexpr int rowHeight = 38;
constexpr int childIndent = 20;
// Width of the chevron's box, which is also its click area: painting and hit testing both take it
// from disclosureRect.
constexpr int disclosureWidth = 30;
// Between a row's symbol and its title.
constexpr int imageToTextPadding = 4;

using Row = ItemList::Row;

// A spacer carries no item worth reading, so handlers check the row's kind before they use
// row.item.
Row spacer(int height)
{
    Row row;
    row.kind = Row::Kind::spacer;
    row.height = height;
    return row;
}

// Depth is 0 for entries and 1 for child rows; paintItem multiplies it by childIndent.
Row itemRow(const Source::Item& item, int depth = 0)
{
    Row row;
    row.item = item;
    row.depth = depth;
    return row;
}

} // namespace

SourceViewController::SourceViewController() : list_(new ItemList(this))
{
    settingsItem_.id = QStringLiteral("settings");
    settingsItem_.type = Source::ItemType::entry;
    settingsItem_.title = localized::text(QStringLiteral(".Settings"));
    settingsItem_.image = QStringLiteral("ellipsis.circle");
    // choose recognises Settings by its id before it looks at the owner, so a click on it does not
    // make the recipes current.
    settingsItem_.content = &Content::recipes();
    setWindowTitle(Source::regular().title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_->view());
    list_->itemHeight = [](const Row&, int) { return rowHeight; };
    list_->paintItem = [this](QPainter* painter, const QRect& rect, const Row& row, const platform::CellState& state) {
        paintItem(painter, rect, row, state);
    };
    list_->paintDecoration = [this](QPainter* painter, const QRect& rect, const Row&) {
        painter->fillRect(rect, pantry::Color::sourceBackground().resolved(this));
    };
    list_->view()->trailingActions = [this](quint64 key) {
        // The key is looked up at the time of asking; a key without a row and a spacer both give
        // no actions.
        const auto row = list_->row(key);
        return row && row->kind == Row::Kind::item ? rowActions(row->item) : QList<platform::SwipeAction>();
    };
    connect(list_, &ItemList::chosen, this, &SourceViewController::choose);
    // Qt delivers an item view's mouse and drag events to its viewport, so the filter has to sit
    // there and not on the view.
    list_->view()->viewport()->installEventFilter(this);
    list_->view()->viewport()->setAcceptDrops(true);
    // The view starts no drags of its own; outgoing ones begin in eventFilter and startDrag.
    list_->view()->setDragDropMode(QAbstractItemView::DropOnly);
    navigationItem().largeTitleDisplayMode = pantry::NavigationItem::LargeTitleDisplayMode::never;
    navigationItem().backButtonDisplayMode = pantry::NavigationItem::BackButtonDisplayMode::minimal;
}

SourceViewController::~SourceViewController() = default;

void SourceViewController::viewDidLoad()
{
    pantry::CollectionViewControllerBase::viewDidLoad();
    pantry::setPaletteColor(list_->view(), QPalette::Base, pantry::Color::sourceBackground());
    observeChildren();
    QPointer<SourceViewController> weak(this);
    selectionObserver_ = platform::NotificationCenter::default_().addObserver(
        Content::selectionDidChangeNotification, nullptr, [weak](const platform::Notification&) {
            // The update is queued on the main queue, and the controller may be gone by the time
            // it runs, hence the weak pointer checked inside.
            platform::Queue::main().async([weak] {
                if (weak)
                    weak->updateSelection();
            });
        });
    needsLoad_ = true;
}

void SourceViewController::viewWillAppear(bool animated)
{
    pantry::CollectionViewControllerBase::viewWillAppear(animated);
    if (needsLoad_) {
        needsLoad_ = false;
        applySnapshot();
    }
    updateSelection();
    // Has to follow updateSelection, which scrolls to the selected row; the first time, the list
    // should still open at its top.
    if (first_) {
        first_ = false;
        list_->view()->scrollToTop();
    }
}

// Any change of the children rebuilds the whole list, which also refreshes the arrows, since
// hasChildren depends on them.
void SourceViewController::observeChildren()
{
    for (Content* section : {&Content::recipes(), &Content::feeds()})
        section->setChildrenObserver(this, [this] { applySnapshot(); });
}

// The defaults are read anew on each call and hold the only copy of the fold state, so snapshot,
// click and painting agree.
bool SourceViewController::isExpanded(const QString& itemId)
{
    const QVariant stored = platform::Defaults::standard().value(expandedKeyPrefix + itemId);
    return !stored.isValid() || stored.toBool();
}

void SourceViewController::setExpanded(bool expanded, const QString& itemId)
{
    // Stored before the rebuild, because applySnapshot reads the state back through isExpanded.
    platform::Defaults::standard().set(expandedKeyPrefix + itemId, expanded);
    applySnapshot();
}

// Only a top-level entry that its section names as childParent can fold, so rows nest one level
// deep. With no children there is no arrow, and a click in its place acts as an ordinary click on
// the row.
bool SourceViewController::hasChildren(const Source::Item& item) const
{
    if (!item.content || item.parent)
        return false;
    const auto parent = item.content->childParent();
    return parent && parent->id == item.id && !item.content->childItems().isEmpty();
}

void SourceViewController::applySnapshot()
{
    QList<Row> rows;
    const Source source = Source::regular();
    for (int s = 0; s < source.sections.size(); ++s) {
        // Spacers add up: 16 lies above the first section, 32 + 8 = 40 between the first and the
        // second, 8 between later ones, and at least 32 above Settings.
        rows << spacer(s == 0 ? 16 : 8);
        const Source::Section& section = source.sections[s];
        for (const Source::Item& entry : section.entries) {
            rows << itemRow(entry);
            Content* owner = entry.content;
            const auto parent = owner ? owner->childParent() : std::nullopt;
            // The section is asked for its children only at the entry it names as their parent,
            // which puts them directly below that entry.
            if (parent && parent->id == entry.id && isExpanded(entry.id))
                for (const Source::Item& child : owner->childItems())
                    rows << itemRow(child, 1);
        }
        if (s == 0)
            rows << spacer(32);
    }
    rows << spacer(32) << itemRow(settingsItem_) << spacer(16);
    list_->setRows(rows);
    // Applies the selection held by Content to the new rows; a selected child that is now folded
    // away has no row and is skipped.
    updateSelection();
}

void SourceViewController::updateSelection()
{
    const auto& selected = Content::current().selectedItem();
    // Leaves the list as it is when the current section has nothing selected or its item has no
    // row, as for a child under a folded entry.
    if (!selected || !list_->key(selected->id))
        return;
    list_->select(selected->id);
    if (const auto key = list_->key(selected->id))
        list_->view()->scrollToId(*key);
}

// For a row from x 0 to 249 the box starts at 249 - 30 - 8 = 211 and is 30 wide, before mirroring.
// The result is already mirrored, so callers compare it with mouse positions and draw in it
// directly.
QRect SourceViewController::disclosureRect(const QRect& rowRect) const
{
    return platform::Mirror(list_->view(), rowRect)(
        QRect(rowRect.right() - disclosureWidth - 8, rowRect.top(), disclosureWidth, rowRect.height()));
}

// Returning true keeps an event from the list view; breaking out of the switch lets the view
// handle it as well.
bool SourceViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != list_->view()->viewport())
        return pantry::CollectionViewControllerBase::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const auto row = list_->rowAt(at);
        // Each press drops the previous drag candidate. Releasing the button does not clear it, so
        // MouseMove also checks that the left button is down.
        pressed_.reset();
        // The arrow is tested first and the press consumed, so folding a row does not also choose
        // it.
        if (row && row->kind == Row::Kind::item && hasChildren(row->item) &&
            disclosureRect(list_->view()->visualRect(list_->view()->indexAt(at))).contains(at)) {
            setExpanded(!isExpanded(row->item.id), row->item.id);
            return true;
        }
        if (row && row->kind == Row::Kind::item && mouse->button() == Qt::LeftButton) {
            // Only remembered here: the press still reaches the view, and it becomes a drag once
            // the mouse has moved far enough.
            pressed_ = row->item;
            pressPosition_ = at;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is horizontal plus vertical: with a start distance of 10, moving 6 across
        // and 4 down begins the drag.
        if (pressed_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
            // Emptied before the drag starts, because QDrag::exec can process events while it runs
            // and a further move must not start a second drag.
            const Source::Item item = *std::exchange(pressed_, std::nullopt);
            startDrag(item);
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const auto row = list_->rowAt(drag->position().toPoint());
        const bool accepted = row && row->kind == Row::Kind::item &&
                              SidebarDrop::accepts(row->item, SidebarDrop::objects(drag->mimeData()));
        // The row the recipes would land on is drawn as the target, and no other.
        list_->view()->setDropTargetId(accepted ? list_->key(row->item.id) : std::nullopt);
        // Qt sends moves and the drop only to a widget that accepted the enter. Recipes are
        // therefore accepted here even over a row that cannot take them, and each later move
        // decides for the row under it.
        if (event->type() == QEvent::DragEnter && drag->mimeData()->hasFormat(SidebarDrop::mimeType)) {
            drag->acceptProposedAction();
            return true;
        }
        if (accepted) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        list_->view()->setDropTargetId(std::nullopt);
        break;
    case QEvent::Drop: {
        // No DragLeave follows a drop, so the target's highlight is cleared here too, even when
        // the drop lands on a spacer.
        list_->view()->setDropTargetId(std::nullopt);
        auto* drop = static_cast<QDropEvent*>(event);
        const auto row = list_->rowAt(drop->position().toPoint());
        if (row && row->kind == Row::Kind::item) {
            SidebarDrop::drop(row->item, SidebarDrop::objects(drop->mimeData()));
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        }
        return true;
    }
    default:
        break;
    }
    return pantry::CollectionViewControllerBase::eventFilter(watched, event);
}

// Both services are optional callbacks, checked for presence before they are called; a null result
// means that the row cannot be dragged.
QMimeData* SourceViewController::dragData(const Source::Item& item)
{
    const auto& services = AppServices::shared();
    if (item.type != Source::ItemType::entry || !services.canExport || !services.dragData || !services.canExport(item))
        return nullptr;
    return services.dragData(item);
}

void SourceViewController::startDrag(const Source::Item& item)
{
    QMimeData* data = dragData(item);
    if (!data)
        return;
    // Created only when there is data. QDrag takes ownership of the data, and Qt deletes the drag
    // object itself, so it must be on the heap.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(platform::Symbols::pixmap(item.image.value_or(QStringLiteral("archivebox")), 32,
                                              palette().text().color(), devicePixelRatioF()));
    drag->exec(Qt::CopyAction);
}

void SourceViewController::choose(const Source::Item& item, const QPoint&)
{
    if (item.id == settingsItem_.id) {
        presentPreferences();
        // Cleared first because updateSelection changes nothing when the current item has no row,
        // which would leave Settings highlighted.
        list_->select(std::nullopt);
        updateSelection();
        return;
    }
    Content* owner = item.content;
    const auto& selected = owner ? owner->selectedItem() : std::nullopt;
    // The item is already showing, so nothing is selected again; in the regular layout the click
    // only sets the display mode.
    if (owner == &Content::current() && selected && selected->id == item.id) {
        RootViewController* root = RootViewController::shared();
        if (!pantry::Appearance::prefersCompactAppearance() && root && root->regularController())
            root->regularController()->setDisplayMode(RegularViewController::DisplayMode::oneBesideSecondary);
        updateSelection();
        return;
    }
    QPointer<SourceViewController> weak(this);
    // The block holds a weak pointer and its own copy of the item, so it stays valid if the guard
    // runs it after choose has returned.
    CancelEditingGuard::run(this, [weak, item] {
        if (weak)
            weak->didSelect(item);
    });
    // Moves the highlight back to what Content has selected, so a choice that has not gone through
    // does not leave the clicked row marked.
    updateSelection();
}

void SourceViewController::didSelect(const Source::Item& item)
{
    if (item.type != Source::ItemType::entry || !item.content)
        return;
    // The item is set before the section becomes current, so whoever reacts to the section change
    // already finds the new selection.
    item.content->setSelectedItem(item);
    Content::setCurrent(*item.content);
}

QList<platform::SwipeAction> SourceViewController::rowActions(const Source::Item& item)
{
    return sidebarActions(item, this, list_->view());
}

// Positions are worked out left to right and mirrored as they are drawn; the chevron's box is the
// exception, as it arrives mirrored.
void SourceViewController::paintItem(QPainter* painter, const QRect& rect, const Row& row,
                                     const platform::CellState& state)
{
    painter->fillRect(rect, pantry::Color::sourceBackground().resolved(this));
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect pill = rect.adjusted(8, 1, -8, -1);
    // The row a drag would drop on is filled with the tint, its symbols and title white on it.
    std::optional<QColor> fill;
    // A drop target wins over selection, and selection over highlight, whose fill is fainter.
    if (state.dropTarget)
        fill = pantry::Color::applicationTint().resolved(this);
    else if (state.selected || state.highlighted)
        fill = (state.selected ? pantry::Color::dynamic(pantry::Color::black(0.08), pantry::Color::white(0.12))
                               : pantry::Color::dynamic(pantry::Color::black(0.04), pantry::Color::white(0.06)))
                   .resolved(this);
    if (fill) {
        QPainterPath shape;
        shape.addRoundedRect(pill, 8, 8);
        painter->fillPath(shape, *fill);
    }
    const qreal ratio = devicePixelRatioF();
    const platform::Mirror mirror(list_->view(), rect);
    const QFont font = pantry::Font::preferredFont(platform::TextStyle::body, platform::FontWeight::medium,
                                                   pantry::UIFontDescriptorSystemDesign::rounded);
    // The symbol follows the text size: a 15 pixel subheadline gives 15 * 1.3 = 19.5, rounded to
    // 20.
    const int side = qRound(pantry::Font::preferredFont(platform::TextStyle::subheadline).pixelSize() * 1.3);
    // In a row starting at x 0 the pill starts at 8, so the symbol sits at 18, or at 38 for a
    // child row.
    const int left = pill.left() + 10 + row.depth * childIndent;
    const QColor accent = state.dropTarget ? pantry::Color::white(1) : pantry::Color::applicationTint().resolved(this);
    const QColor text = state.dropTarget ? accent : pantry::Color::sidebarText().resolved(this);
    // A row that is highlighted but not selected draws its symbol in the text colour; on a drop
    // target both colours are white.
    const QColor tint = state.highlighted && !state.selected ? text : accent;
    painter->drawPixmap(mirror(QRect(left, rect.center().y() - side / 2, side, side)),
                        platform::Symbols::pixmap(row.item.image.value_or(QString()), side, tint, ratio));
    int right = pill.right() - 8;
    if (hasChildren(row.item)) {
        const QRect box = disclosureRect(rect);
        const QString chevron =
            isExpanded(row.item.id) ? QStringLiteral("chevron.down") : mirror.symbol(QStringLiteral("chevron.right"));
        painter->drawPixmap(QRect(box.center().x() - 7, box.center().y() - 7, 14, 14),
                            platform::Symbols::pixmap(chevron, 14, accent, ratio));
        // Mirroring the box again takes it back to left-to-right coordinates, in which the title's
        // right edge is measured.
        right = mirror(box).left();
    }
    painter->setFont(font);
    painter->setPen(text);
    const int textLeft = left + side + imageToTextPadding;
    // Ends at the chevron's box or the pill's inner edge, and the title is elided to this width so
    // that it does not run under the chevron.
    const QRect label(textLeft, rect.top(), right - textLeft, rect.height());
    mirror.drawText(painter, label, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(row.item.displayTitle(), Qt::ElideRight, label.width()));
}

} // namespace nimo

/*
 * Shows a snapshot of settings rows as a grouped list and keeps a live widget over the rows that
 * have a control. Applying a snapshot first updates the list, then places the controls, brings
 * them to their current values and lays the rows out again. Painting a cell only measures the
 * control already placed. Clicks, key presses and calls by id all end in the row entry's
 * didSelect, which may itself display another snapshot. Rows are matched by id in the snapshot now
 * shown, so an id that is not shown does nothing.
 */
#include "app/preferences/PrefsViewController.h"

#include "app/preferences/PreferencesController.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Traits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>

namespace nimo {

namespace Color = pantry::Color;

namespace {

// Holds a row's control over the row: the control sits at the trailing side of the row's
// group, or fills it after the title. Clicks beside the control reach the list below.
class ControlHost : public QWidget {
public:
    ControlHost(std::shared_ptr<PrefsEntry> entry, QWidget* control) : entry_(entry), control_(control)
    {
        // The host becomes the control's parent and so deletes it when the host itself is deleted.
        control->setParent(this);
    }
    std::shared_ptr<PrefsEntry> entry() const { return entry_.lock(); }
    QWidget* control() const { return control_; }
    void setFillsRow(bool fills)
    {
        fills_ = fills;
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Runs on each resize and whenever the fill mode changes. The rectangle is worked out with the
    // trailing edge on the right and then goes through the mirror. A control taller than the row
    // is cut to the row's height; a 30 high control in a 44 high row starts at (44 - 30) / 2 = 7.
    void place()
    {
        const QRect group = PrefsCell::groupRect(rect());
        const QRect area = group.adjusted(PrefsCell::contentMargin, 0, -PrefsCell::contentMargin, 0);
        const QSize hint = control_->sizeHint();
        const int height = qMin(hint.height(), rect().height());
        const platform::Mirror mirror(this, rect());
        if (fills_) {
            // QRect::right() is one less than the true edge: an area from 20 with width 300 has
            // right() 319, so the edge is 319 + 1 = 320. With left at 120 the control is then 200
            // wide.
            const int left = area.left() + PrefsCell::labelWidth(group.width());
            control_->setGeometry(mirror(QRect(left, (rect().height() - height) / 2, area.right() + 1 - left, height)));
        } else {
            // A control is at least 44 wide: a hint of 30 gives 44, a hint of 51 stays 51.
            // configure() reserves room by the same minimum, so the two must change together.
            const int width = qMax(hint.width(), 44);
            control_->setGeometry(mirror(QRect(area.right() + 1 - width, (rect().height() - height) / 2, width, height)));
        }
    }

    // Weak, so that a control left over the list does not keep its entry alive. Once the entry is
    // gone, entry() returns null and placeControls() no longer takes the host for a match.
    std::weak_ptr<PrefsEntry> entry_;
    QWidget* control_;
    bool fills_ = false;
};

} // namespace

PrefsViewController::PrefsViewController(QWidget* parent) : PrefsListBase(parent)
{
    connect(collectionView(), &QAbstractItemView::clicked, this, &PrefsViewController::clicked);
    // Lets eventFilter() see the list's key presses before the list handles them.
    collectionView()->installEventFilter(this);
    // The switches take the tint of the appearance shown.
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this,
            &PrefsViewController::updateControls);
    // A field that takes the keyboard, however it came to it, is scrolled into sight.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The new focus widget is null when the application loses the focus, and widgets outside
        // this page's rows are of no concern here.
        if (!now || !collectionView()->viewport()->isAncestorOf(now))
            return;
        if (const auto row = rowWithKeyboard())
            collectionView()->scrollTo(modelIndex(snapshot().itemIdentifiers().at(*row)));
    });
}

PrefsViewController::~PrefsViewController() = default;

SourceItem PrefsViewController::sourceItem() const
{
    return {};
}

void PrefsViewController::viewDidLoad()
{
    PrefsListBase::viewDidLoad();
    // sourceItem() is virtual, so a page that overrides it gets its own title here.
    setWindowTitle(sourceItem().title);
    navigationItem().backButtonDisplayMode = pantry::NavigationItem::BackButtonDisplayMode::default_;
    // The guard turns null when the page is destroyed, so a late tap on the button does nothing.
    QPointer<PrefsViewController> guard(this);
    navigationItem().trailingItems = {pantry::BarButtonItem::make(
        pantry::localized::text(QStringLiteral(".Done")), pantry::BarButtonItem::ButtonType::standard,
        [guard] {
            if (guard)
                guard->done();
        },
        this)};
}

void PrefsViewController::viewWillAppear(bool animated)
{
    PrefsListBase::viewWillAppear(animated);
    collectionView()->clearSelection();
    // A page shown again after an option list shows what was chosen there.
    updateControls();
}

void PrefsViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::systemGroupedBackground().resolved(this));
}

pantry::ListViewControllerBaseWidget::LayoutConfiguration
PrefsViewController::setupLayoutConfiguration(LayoutConfiguration configuration)
{
    configuration.backgroundColor = Color::systemGroupedBackground();
    configuration.showsSeparators = false;
    return configuration;
}

void PrefsViewController::paintHeader(QPainter* painter, const QRect& rect, const PrefsViewSection& section,
                                      const pantry::Traits& traits)
{
    if (section.title.isEmpty())
        return;
    const QRect group = PrefsCell::groupRect(rect);
    painter->setFont(pantry::Font::preferredFont(pantry::TextStyle::footnote, pantry::FontWeight::regular));
    painter->setPen(Color::secondaryText().resolve(traits));
    painter->drawText(group.adjusted(PrefsCell::contentMargin, 0, -PrefsCell::contentMargin, -6),
                      Qt::AlignLeft | Qt::AlignBottom, section.title.toUpper());
}

void PrefsViewController::configure(PrefsCell& cell, const pantry::IndexPath& path, const PrefsItem& item)
{
    cell.reset();
    // The entry gets the viewport to repaint through: whoever changes the entry later calls
    // update() on it, and the row is then configured and painted afresh.
    item.entry->cell = collectionView()->viewport();
    item.entry->configure(cell);
    cell.isGroupCell = true;
    cell.selectable = item.entry->isSelectable();
    const QList<PrefsItem>& rows = snapshot().itemsAt(path.section);
    cell.firstInSection = path.item == 0;
    // In a section of three rows the last has item 2, and 2 + 1 >= 3 holds. A single row is both
    // first and last.
    cell.lastInSection = path.item + 1 >= rows.size();
    // The control is only measured here: a cell is configured on every paint, and a control
    // set anew would repaint the row under it, over and over, and lose what is being typed.
    if (QWidget* host = collectionView()->indexWidget(modelIndex(item))) {
        const QWidget* control = static_cast<ControlHost*>(host)->control();
        cell.controlFillsRow = item.entry->controlFillsRow();
        // Keeps the title clear of the control: a hint of 51 reserves 51 + 8 = 59, and a hint of
        // 30 reserves 44 + 8 = 52. A control that fills the row sets no width here.
        if (!cell.controlFillsRow)
            cell.controlWidth = qMax(control->sizeHint().width(), 44) + 8;
    }
}

void PrefsViewController::apply(const PrefsViewSnapshot& snapshot, bool reloadCells, bool animatingDifferences,
                                std::function<void()> completion)
{
    // The base must take the snapshot first, because placing and updating controls looks up the
    // model indexes of the new rows. The layout follows the controls, and the completion runs
    // last, when the page is fully up to date.
    PrefsListBase::apply(snapshot, reloadCells, animatingDifferences);
    placeControls();
    updateControls();
    collectionView()->doItemsLayout();
    collectionView()->viewport()->update();
    if (completion)
        completion();
}

void PrefsViewController::updateControls()
{
    for (const PrefsItem& item : snapshot().itemIdentifiers())
        if (auto* host = static_cast<ControlHost*>(collectionView()->indexWidget(modelIndex(item))))
            item.entry->updateControl(host->control());
}

void PrefsViewController::placeControls()
{
    for (const PrefsItem& item : snapshot().itemIdentifiers()) {
        const QModelIndex index = modelIndex(item);
        auto* host = static_cast<ControlHost*>(collectionView()->indexWidget(index));
        // Items compare equal by id alone, but a control belongs to one entry object. The same
        // object keeps its host, and with it the focus and the text being typed; a new object
        // under an old id gets a new control.
        if (host && host->entry() == item.entry)
            continue;
        QWidget* control = item.entry->makeControl();
        if (!control) {
            // The row's entry has no control, so one left by an earlier entry with the same id is
            // taken away.
            if (host)
                collectionView()->setIndexWidget(index, nullptr);
            continue;
        }
        host = new ControlHost(item.entry, control);
        host->setFillsRow(item.entry->controlFillsRow());
        collectionView()->setIndexWidget(index, host);
    }
}

std::shared_ptr<PrefsEntry> PrefsViewController::entry(const QString& id) const
{
    for (const PrefsItem& item : snapshot().itemIdentifiers())
        if (item.entry->id == id)
            return item.entry;
    return nullptr;
}

QWidget* PrefsViewController::control(const QString& id) const
{
    for (const PrefsItem& item : snapshot().itemIdentifiers()) {
        if (item.entry->id != id)
            continue;
        auto* host = static_cast<ControlHost*>(collectionView()->indexWidget(modelIndex(item)));
        // Null both for a row without a control and, below, for an id that is not shown; callers
        // have to check.
        return host ? host->control() : nullptr;
    }
    return nullptr;
}

void PrefsViewController::select(const QString& id)
{
    for (const PrefsItem& item : snapshot().itemIdentifiers()) {
        if (item.entry->id != id)
            continue;
        if (!item.entry->isSelectable())
            return;
        collectionView()->setCurrentIndex(modelIndex(item));
        // didSelect may display a new snapshot without this row. The copy keeps the entry alive
        // until the call returns, and the loop is left right after it because its list may have
        // changed.
        const auto keep = item.entry;
        keep->didSelect(*this);
        return;
    }
}

void PrefsViewController::clicked(const QModelIndex& index)
{
    for (const PrefsItem& item : snapshot().itemIdentifiers()) {
        if (modelIndex(item) != index)
            continue;
        if (item.entry->isSelectable()) {
            const auto keep = item.entry;
            keep->didSelect(*this);
        }
        return;
    }
}

// With the focus on the list itself, the row is the one at the current index. Otherwise the search
// climbs from the focused widget to the direct child of the viewport, which is the row's host, so
// a field nested deep inside a control still finds its row.
std::optional<qsizetype> PrefsViewController::rowWithKeyboard() const
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return std::nullopt;
    const QList<PrefsItem> rows = snapshot().itemIdentifiers();
    if (focused == collectionView()) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (modelIndex(rows[i]) == collectionView()->currentIndex())
                return i;
        return std::nullopt;
    }
    for (QWidget* each = focused; each && each != collectionView(); each = each->parentWidget()) {
        if (each->parentWidget() != collectionView()->viewport())
            continue;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (collectionView()->indexWidget(modelIndex(rows[i])) == each)
                return i;
    }
    return std::nullopt;
}

bool PrefsViewController::giveKeyboard(const PrefsItem& item, Qt::FocusReason reason)
{
    const QModelIndex index = modelIndex(item);
    // A row with a control takes the keyboard through that control or not at all, even if the row
    // is selectable. False tells focusNextPrevChild() to try the next row.
    if (auto* host = static_cast<ControlHost*>(collectionView()->indexWidget(index))) {
        QWidget* control = host->control();
        if (!control->isEnabled() || !(control->focusPolicy() & Qt::TabFocus))
            return false;
        control->setFocus(reason);
        return true;
    }
    if (!item.entry->isSelectable())
        return false;
    collectionView()->setFocus(reason);
    collectionView()->setCurrentIndex(index);
    return true;
}

bool PrefsViewController::focusNextPrevChild(bool next)
{
    const auto from = rowWithKeyboard();
    if (!from)
        return PrefsListBase::focusNextPrevChild(next);
    const QList<PrefsItem> rows = snapshot().itemIdentifiers();
    const qsizetype step = next ? 1 : -1;
    // With five rows and the keyboard on row 1, Tab tries rows 2, 3 and 4, and Shift+Tab tries row
    // 0. When none accepts, the base moves the focus on, so Tab is not trapped in the list.
    for (qsizetype i = *from + step; i >= 0 && i < rows.size(); i += step)
        if (giveKeyboard(rows[i], next ? Qt::TabFocusReason : Qt::BacktabFocusReason))
            return true;
    return PrefsListBase::focusNextPrevChild(next);
}

bool PrefsViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != collectionView() || event->type() != QEvent::KeyPress)
        return PrefsListBase::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool presses = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, so that one is ignored. With Ctrl, Shift
    // or another modifier the key goes on to the list.
    if (!presses || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    // Return, Enter and Space press the marked button or choice row.
    if (const auto row = rowWithKeyboard()) {
        const auto entry = snapshot().itemIdentifiers().at(*row).entry;
        if (entry->isSelectable())
            entry->didSelect(*this);
    }
    // The key is consumed even when no row could be pressed, so the list does not act on it as
    // well.
    return true;
}

void PrefsViewController::done()
{
    PreferencesController::dismiss(this);
}

} // namespace nimo

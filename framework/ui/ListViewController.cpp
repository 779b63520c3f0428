/*
 * Holds what a list screen needs whatever its item types: the list view, sheet measuring,
 * reloading and separators. The view calls back into this object for its rows, and the template
 * subclass answers from its snapshot. That subclass asks for the layout configuration while it
 * builds and paints rows, which also records the horizontal margin, so the margin reads 0 until
 * the first such call.
 */
#include "framework/ui/ListViewController.h"

#include "framework/textviews/Hyphenator.h"
#include "platform/ui/Placement.h"

#include <QScreen>
#include <QVBoxLayout>

namespace pantry {

ListViewControllerBaseWidget::ListViewControllerBaseWidget(QWidget* parent)
    : CollectionViewControllerBase(parent), collectionView_(new platform::SnapshotListView(this))
{
    multiSelectTintColor = Appearance::isOnPad() ? Color::quaternaryText()
                                                 : Color::dynamic(QColor::fromRgbF(0.92f, 0.92f, 0.92f),
                                                                  QColor::fromRgbF(0.27f, 0.27f, 0.27f));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(collectionView_);
    // The row callbacks are implemented in the template subclass, so the view must not ask for
    // rows until construction has finished.
    collectionView_->setPainter(this);
    // Rows whose words were broken anywhere for want of patterns break at syllables once they
    // are in, at other heights.
    connect(&HyphenationPatterns::shared(), &HyphenationPatterns::loaded, collectionView_,
            &platform::SnapshotListView::forgetRowHeights);
}

void ListViewControllerBaseWidget::viewDidLoad()
{
    CollectionViewControllerBase::viewDidLoad();
    collectionView_->setSelectionMode(QAbstractItemView::SingleSelection);
    collectionView_->setAutoFillBackground(false);
    collectionView_->viewport()->setAutoFillBackground(false);
    reloadData();
}

std::optional<QSize> ListViewControllerBaseWidget::preferredContentSize(const QWidget* over)
{
    // A sheet is sized before it is shown: the rows are made now to be measured.
    loadViewIfNeeded();
    // The rows wrap at the width they are shown at: a narrow window's sheet takes its width.
    const int width = over ? platform::Placement::sheetWidth(over, formSheetWidth) : formSheetWidth;
    const QScreen* shown = over ? platform::Placement::screenOf(over) : screen();
    // Without a screen the limit is Qt's largest widget size, which in practice leaves the height
    // uncapped.
    const int limit = shown ? shown->availableGeometry().height() : QWIDGETSIZE_MAX;
    return QSize(width, collectionView_->contentHeight(width, limit));
}

std::optional<double> ListViewControllerBaseWidget::preferredHorizontalLayoutMargin() const
{
    return preferredHorizontalLayoutMargin_;
}

std::optional<DynamicColor>
ListViewControllerBaseWidget::accessoryColorWorkaround(const std::optional<DynamicColor>& color) const
{
    if (!color)
        return std::nullopt;
    // The returned colour can outlive the controller. While the controller lives, its own
    // appearance decides and the caller's traits are ignored; afterwards the guard is null and
    // those traits are used.
    QPointer<const ListViewControllerBaseWidget> guard(this);
    const DynamicColor given = *color;
    return DynamicColor([guard, given](const Traits& traits) {
        if (!guard)
            return given.resolve(traits);
        return given.resolved(guard.data());
    });
}

ListViewControllerBaseWidget::LayoutConfiguration ListViewControllerBaseWidget::layoutConfiguration(int section)
{
    Q_UNUSED(section);
    LayoutConfiguration configuration;
    configuration.showsSeparators = showsSeparators();
    configuration.headerMode = headerMode();
    if (configuration.headerMode != HeaderMode::none)
        configuration.headerTopPadding = 0;
    // The subclass hook runs after the defaults are filled in, so its choices win.
    configuration = setupLayoutConfiguration(configuration);
    // The same 16 as the default left margin of ListContentConfiguration; if one changes alone,
    // the bar above no longer lines up with the rows' text.
    preferredHorizontalLayoutMargin_ = 16;
    hasCustomHorizontalLayoutMargin_ = true;
    return configuration;
}

void ListViewControllerBaseWidget::reloadData()
{
    // Heights are dropped before the layout runs, or it could place rows by outdated ones. The
    // snapshot itself is untouched.
    collectionView_->forgetRowHeights();
    collectionView_->doItemsLayout();
    collectionView_->viewport()->update();
}

void ListViewControllerBaseWidget::reloadCells()
{
    visibleCellsReload();
}

void ListViewControllerBaseWidget::setEditing(bool editing)
{
    collectionView_->setEditing(editing);
}

bool ListViewControllerBaseWidget::isEditing() const
{
    return collectionView_->isEditing();
}

void ListViewControllerBaseWidget::paintSeparator(QPainter* painter, const QRect& rect, int leading)
{
    const QColor color = Color::separator().resolved(this);
    // The inset lies on the leading side, the right one in a right-to-left layout.
    const int left = isRightToLeft() ? rect.left() : rect.left() + leading;
    // Fills the row's last pixel line. For a row at left 0, top 100, 300 wide and 44 high with
    // leading 40, the line lies at y 143 and runs from 40 to 300, or from 0 to 260 in a
    // right-to-left layout.
    painter->fillRect(QRectF(left, rect.top() + rect.height() - 1, rect.width() - leading, 1), color);
}

} // namespace pantry

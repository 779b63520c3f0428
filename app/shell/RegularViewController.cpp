/*
 * Lays out a wide window as three splitter columns, sidebar, list and detail, with one display
 * mode deciding which of them show. setDisplayMode() applies a mode and, once the first show has
 * restored the stored one, writes it back; applyMode() sets what is visible, then applyWidths()
 * sets the sizes and places the drag handle. showContent() puts in a section's own screens, which
 * the layout only borrows and lets go of in its destructor. The list's width comes from a share of
 * the room, from the width given to the browser's recipe, or from a width kept per section.
 */
#include "app/shell/RegularViewController.h"

#include "app/shell/Content.h"
#include "app/shell/RecipeScreen.h"
#include "app/shell/SourceViewController.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Color.h"
#include "framework/ui/NavigationController.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Categories.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimo {

// One button serves every caller. It is made without a parent at the first call, and made anew if
// whatever held it has deleted it.
QToolButton* sidebarButton()
{
    static QPointer<QToolButton> button;
    if (!button) {
        button = new QToolButton;
        button->setAutoRaise(true);
        button->setIcon(platform::Symbols::icon(QStringLiteral("sidebar.left")));
        button->setIconSize(QSize(20, 20));
        button->setFocusPolicy(Qt::NoFocus);
    }
    return button;
}

void placeSidebarButton(QWidget* column, bool shown)
{
    // The screen whose items hold the button now; it turns null by itself when that screen is
    // deleted.
    static QPointer<QWidget> holder;
    const QPointer<QWidget> button(sidebarButton());
    if (pantry::ViewControlling* held = pantry::viewControlling(holder)) {
        held->navigationItem().leadingItems.removeAll(button);
        if (auto* navigation = pantry::enclosingNavigationController(holder))
            navigation->updateBar();
    }
    // Cleared before the early return, so that a column without a screen to take the button leaves
    // no stale holder behind.
    holder = nullptr;
    auto* navigation = qobject_cast<pantry::NavigationControllerBase*>(column);
    QWidget* top = navigation ? navigation->topViewController() : nullptr;
    pantry::ViewControlling* controlling = pantry::viewControlling(top);
    if (!controlling)
        return;
    auto& items = controlling->navigationItem().leadingItems;
    // Taken out before it is put in front, so that a repeated call for the same screen never lists
    // the button twice.
    items.removeAll(button);
    if (shown) {
        items.prepend(button);
        holder = top;
    }
    navigation->updateBar();
}

namespace {

constexpr int sidebarWidth = 260;
constexpr int handleWidth = 24;
constexpr int handleHeight = 100;

// The pill that resizes the browser's list column: highlighted while hovered or pressed,
// back to normal a tenth of a second after the pointer leaves.
class DragHandle : public QWidget {
public:
    // dx is the whole distance since the press, not since the last move. A press reports 0 with
    // began set, and the release reports the final distance with ended set.
    std::function<void(int dx, bool began, bool ended)> dragged;

    explicit DragHandle(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(handleWidth, handleHeight);
        setCursor(Qt::SizeHorCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        if (highlighted_) {
            painter.setBrush(pantry::Color::applicationTint().resolved(this));
            // Both pills sit in the middle of the 24 wide widget: 9 + 6 / 2 = 12 here, and 10 + 5
            // / 2 = 12.5 for the short one.
            painter.drawRoundedRect(QRectF(9, 0, 6, 100), 3, 3);
        } else {
            painter.setBrush(pantry::Color::quaternaryText().resolved(this));
            painter.drawRoundedRect(QRectF(10, 25, 5, 50), 3, 3);
        }
    }
    void enterEvent(QEnterEvent*) override { setHighlighted(true); }
    void leaveEvent(QEvent*) override { scheduleHide(); }
    void mousePressEvent(QMouseEvent* event) override
    {
        setHighlighted(true);
        // Global coordinates, because the handle moves along with the column it resizes: a
        // position within the widget would shift under a still pointer.
        pressX_ = qRound(event->globalPosition().x());
        if (dragged)
            dragged(0, true, false);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (pressX_ && dragged)
            dragged(qRound(event->globalPosition().x()) - *pressX_, false, false);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (pressX_ && dragged)
            dragged(qRound(event->globalPosition().x()) - *pressX_, false, true);
        pressX_.reset();
        scheduleHide();
    }

private:
    void setHighlighted(bool value)
    {
        // Calls off a hide still waiting: a pointer that comes back within the 100 ms finds the
        // flag cleared when the timer fires, and the pill stays lit.
        shouldHide_ = false;
        highlighted_ = value;
        update();
    }
    void scheduleHide()
    {
        shouldHide_ = true;
        // With this as the context object the timer does not fire once the handle is deleted.
        QTimer::singleShot(100, this, [this] {
            if (shouldHide_) {
                highlighted_ = false;
                update();
            }
        });
    }

    bool highlighted_ = false;
    bool shouldHide_ = false;
    // The global x of the press, empty while no drag runs, so that moves and releases without a
    // press report nothing.
    std::optional<int> pressX_;
};

} // namespace

RegularViewController::RegularViewController(QWidget* parent)
    : QWidget(parent), split_(new platform::SplitView(this)), source_(new SourceViewController)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
    auto* sidebar = new pantry::NavigationController(source_);
    sidebar->usingOpaqueBarStyle(pantry::Color::secondaryBackground(), 0);
    split_->setWidget(platform::SplitView::Column::sidebar, sidebar);
    connect(sidebarButton(), &QToolButton::clicked, this, &RegularViewController::toggleDisplayMode);
    // Takes over a change of the sidebar made in the split view itself. Full screen keeps its
    // mode, and a mode that already matches is not applied again.
    connect(split_, &platform::SplitView::sidebarVisibilityChanged, this, [this](bool visible) {
        if (isFullScreen())
            return;
        const DisplayMode mode = visible ? DisplayMode::twoDisplaceSecondary : DisplayMode::oneBesideSecondary;
        if (mode != mode_)
            setDisplayMode(mode);
    });
    connect(split_->splitter(), &QSplitter::splitterMoved, this, [this] { keepListWidth(); });
    auto* handle = new DragHandle(this);
    handle->dragged = [this](int dx, bool began, bool ended) { dragHandle(dx, began, ended); };
    handle_ = handle;
    // A missing or unreadable value converts to 0 and leaves the width empty, so the browser's
    // page starts with its share of the room.
    if (const int stored = platform::Defaults::standard().value(browserRecipeWidthKey).toInt(); stored > 0)
        browserRecipeWidth_ = stored;
    // Comes last because it ends in placeHandle(), which needs handle_. It also closes the
    // sidebar, but displayModeReady_ is still false, so the stored mode survives until the first
    // showEvent() reads it.
    showContent(Content::current());
}

RegularViewController::~RegularViewController()
{
    // The sections keep their screens; only the sidebar belongs to this layout.
    split_->setWidget(platform::SplitView::Column::supplementary, nullptr);
    split_->setWidget(platform::SplitView::Column::secondary, nullptr);
}

std::optional<double> RegularViewController::supplementaryFraction(const Content& content, int width)
{
    // The page leaves 320 to the recipe until the cap takes over: 700 gives 380 / 700 = 0.543,
    // while 1000 would give 0.68 and is held at 0.618. Below 320 the share turns negative, which
    // supplementaryWidth() corrects with its lower bound.
    if (&content == &Content::browser() && width > 0)
        return qMin(double(width - minimumSupplementaryWidth) / width, 0.618);
    if (&content == &Content::shopping())
        return 0.5;
    return std::nullopt;
}

std::optional<int> RegularViewController::supplementaryWidth(const Content& content, int beside,
                                                             std::optional<int> recipeWidth)
{
    const auto fraction = supplementaryFraction(content, beside);
    if (!fraction)
        return std::nullopt;
    const bool browser = &content == &Content::browser();
    // With 1000 beside the sidebar and a recipe of 400 the page gets 600; without a recipe width
    // it gets 618.
    const int list = browser && recipeWidth ? beside - *recipeWidth : qRound(*fraction * beside);
    // The inner qMax keeps the upper bound from falling under the lower one. A room of 1000 allows
    // 320 to 680; a room of 500 would allow at most 180, so both bounds become 320 and the list
    // takes that.
    return qBound(minimumSupplementaryWidth, list, qMax(minimumSupplementaryWidth, beside - minimumSupplementaryWidth));
}

// Counts the sidebar at its preferred width, not at its present size. With a handle of 4, a window
// 1280 wide leaves 1276, or 1012 with the sidebar shown.
int RegularViewController::widthBesideSidebar() const
{
    // Each column shown after the first stands behind a splitter's handle.
    const int handle = split_->splitter()->handleWidth();
    return width() - handle - (split_->isSidebarVisible() ? sidebarWidth + handle : 0);
}

void RegularViewController::dragHandle(int dx, bool began, bool ended)
{
    if (shown_ != &Content::browser())
        return;
    if (began) {
        // Splitter index 1 is the list column. Later moves add their whole distance to this width,
        // so rounding and clamping do not pile up during a drag.
        dragStartWidth_ = split_->splitter()->sizes().value(1);
        return;
    }
    // The recipe beside the page keeps the width it was given, also at the next start. The page
    // grows towards the recipe: leftwards in a right-to-left layout.
    const int beside = widthBesideSidebar();
    const int grown = isRightToLeft() ? -dx : dx;
    // The wanted page width goes in as the recipe's remainder, is clamped, and comes back as the
    // recipe's width. With 1000 of room, a start at 600 and a move of 100, the page would be 700;
    // it is held at 680 and the recipe keeps 320.
    browserRecipeWidth_ = beside - supplementaryWidth(*shown_, beside, beside - (dragStartWidth_ + grown)).value();
    applyWidths();
    // Written at the release only; the moves before it change just the width in memory.
    if (ended && !platform::Defaults::standard().set(browserRecipeWidthKey, *browserRecipeWidth_))
        qCWarning(lcApp) << "could not store the width of the browser's recipe";
}

void RegularViewController::keepListWidth()
{
    const int width = split_->splitter()->sizes().value(1);
    // Sections with a share of the room keep no width here, and a hidden column, which the
    // splitter reports as 0, must not overwrite the kept one.
    if (!shown_ || supplementaryFraction(*shown_, widthBesideSidebar()) || width <= 0)
        return;
    if (!platform::Defaults::standard().set(listWidthKey + shown_->identifier(), width))
        qCWarning(lcApp) << "could not store the width of the list";
}

void RegularViewController::showContent(Content& content)
{
    shown_ = &content;
    QWidget* supplementary = content.supplementaryViewController();
    QWidget* secondary = content.secondaryViewController();
    if (supplementary != supplementary_)
        split_->setWidget(platform::SplitView::Column::supplementary, supplementary);
    if (secondary != secondary_)
        split_->setWidget(platform::SplitView::Column::secondary, secondary);
    // Set before applyMode(), which reads supplementary_ to decide whether the list column shows
    // and where the keyboard goes.
    supplementary_ = supplementary;
    secondary_ = secondary;
    placeSidebarButton(supplementary, !pantry::Appearance::prefersCompactAppearance());
    // Needed although hideSidebar() follows: that one does nothing when the sidebar is closed
    // already, and the new columns still need their visibility and widths.
    applyMode();
    // Every choice of a section, the one in front again included, closes the sidebar, however
    // wide the window.
    hideSidebar();
}

void RegularViewController::closeSqueezingSidebar()
{
    // The limit is 260 + 2 * 320 = 900; at exactly 900 the sidebar stays.
    if (width() < sidebarWidth + 2 * minimumSupplementaryWidth)
        hideSidebar();
}

void RegularViewController::rowChosenIn(QWidget* list)
{
    RootViewController* root = RootViewController::shared();
    // isAncestorOf() looks within one window only, so a row chosen in a sheet or in another layout
    // leaves the sidebar alone.
    if (RegularViewController* regular = root ? root->regularController() : nullptr;
        regular && list && regular->isAncestorOf(list))
        regular->hideSidebar();
}

void RegularViewController::hideSidebar()
{
    if (mode_ == DisplayMode::twoDisplaceSecondary || mode_ == DisplayMode::twoBesideSecondary ||
        mode_ == DisplayMode::twoOverSecondary)
        setDisplayMode(DisplayMode::oneBesideSecondary);
}

// A stored 1 (full screen) or 2 starts with list and detail. Other values, text that is no number
// included, start with the sidebar shown.
RegularViewController::DisplayMode RegularViewController::restoredDisplayMode(const QVariant& stored)
{
    if (!stored.isValid())
        return DisplayMode::twoDisplaceSecondary;
    const int value = stored.toInt();
    return value == 1 || value == 2 ? DisplayMode::oneBesideSecondary : DisplayMode::twoDisplaceSecondary;
}

void RegularViewController::setDisplayMode(DisplayMode mode)
{
    mode_ = mode;
    applyMode();
    // The enum's number is what gets stored, so the existing values must keep their numbers.
    if (displayModeReady_ && !platform::Defaults::standard().set(displayModeKey, int(mode)))
        qCWarning(lcApp) << "could not store the sidebar's display mode";
}

// In the other modes, full screen among them, the button changes nothing.
void RegularViewController::toggleDisplayMode()
{
    if (mode_ == DisplayMode::oneBesideSecondary)
        setDisplayMode(DisplayMode::twoDisplaceSecondary);
    else if (mode_ == DisplayMode::twoDisplaceSecondary)
        setDisplayMode(DisplayMode::oneBesideSecondary);
}

void RegularViewController::applyMode()
{
    const bool sidebar = mode_ == DisplayMode::twoDisplaceSecondary || mode_ == DisplayMode::twoBesideSecondary ||
                         mode_ == DisplayMode::twoOverSecondary || mode_ == DisplayMode::automatic;
    // The split view's own signal would come back through the constructor's handler, which knows
    // just two modes: twoBesideSecondary would be turned into twoDisplaceSecondary and stored.
    const QSignalBlocker quiet(split_);
    if (!sidebar)
        moveFocusOutOfSidebar();
    split_->setSidebarVisible(sidebar);
    if (QWidget* column = split_->splitter()->widget(1))
        column->setVisible(mode_ != DisplayMode::secondaryOnly && supplementary_);
    // After the visibility, because widthBesideSidebar() asks whether the sidebar is shown.
    applyWidths();
}

void RegularViewController::moveFocusOutOfSidebar()
{
    QWidget* focused = QApplication::focusWidget();
    QWidget* sidebar = split_->widget(platform::SplitView::Column::sidebar);
    if (!focused || !sidebar || !sidebar->isAncestorOf(focused))
        return;
    // The sidebar going with the keyboard would hand it on along the window's fields, to the
    // list's search, which opens as it takes the keyboard. A list without rows (no recipes yet)
    // keeps it on its column: with no widget holding it, the window would hand it to its first
    // field, the search, as soon as it is active again (once a screen over it closed).
    if (supplementary_) {
        for (QAbstractItemView* rows : supplementary_->findChildren<QAbstractItemView*>())
            if (rows->isVisible() && (rows->focusPolicy() & Qt::TabFocus)) {
                rows->setFocus(Qt::OtherFocusReason);
                return;
            }
        if (supplementary_->isVisible()) {
            supplementary_->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Without a visible list column nothing is left to take the keyboard, so the sidebar's widget
    // merely gives it up.
    focused->clearFocus();
}

// A kept 500 in a room of 700 comes out as 380, since the detail needs 320. The stored 500 is
// untouched and returns when the window is wide enough.
int RegularViewController::keptListWidth(int beside) const
{
    const int kept = shown_ ? platform::Defaults::standard().value(listWidthKey + shown_->identifier()).toInt() : 0;
    if (kept <= 0)
        return minimumSupplementaryWidth;
    // The detail beside the list keeps room of its own however wide the list was dragged.
    return qBound(minimumSupplementaryWidth, kept, qMax(minimumSupplementaryWidth, beside - minimumSupplementaryWidth));
}

// An empty result of supplementaryWidth() means the section has no share, and its kept width
// applies.
void RegularViewController::applyWidths()
{
    const int beside = widthBesideSidebar();
    const auto list = shown_ ? supplementaryWidth(*shown_, beside, browserRecipeWidth_) : std::nullopt;
    split_->setPreferredWidths(sidebarWidth, list.value_or(keptListWidth(beside)));
    placeHandle();
}

void RegularViewController::placeHandle()
{
    QWidget* column = split_->splitter()->widget(1);
    const bool shown = &Content::current() == &Content::browser() && !isFullScreen() && column && column->isVisible();
    handle_->setVisible(shown);
    if (!shown)
        return;
    // On the page's edge towards its recipe, a little inside the page.
    const int edge = column->mapTo(this, QPoint(isRightToLeft() ? 0 : column->width(), 0)).x();
    // For a page edge at 800 the handle's left side is 800 - 6 - 12 = 782, which centres it at
    // 794; right-to-left mirrors the 6.
    handle_->move(edge + (isRightToLeft() ? 6 : -6) - handleWidth / 2, (height() - handleHeight) / 2);
    // The handle is a sibling of the split view and has to lie above it to be seen and dragged.
    handle_->raise();
}

void RegularViewController::setFullScreen(bool fullScreen, std::function<void()> completion)
{
    // An edit keeps its bar with Cancel and Save, full screen or not.
    auto* navigation = qobject_cast<pantry::NavigationControllerBase*>(secondary_.data());
    if (RecipeScreen* screen = navigation ? dynamic_cast<RecipeScreen*>(navigation->topViewController()) : nullptr)
        screen->updateBars(fullScreen && !screen->isEditingRecipe(), true);
    // The columns of a desktop window change at once; there is nothing to animate or stop.
    setDisplayMode(fullScreen ? DisplayMode::secondaryOnly : DisplayMode::oneBesideSecondary);
    // Runs before setFullScreen() returns, so callers must not count on a later turn of the event
    // loop.
    if (completion)
        completion();
}

void RegularViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (displayModeReady_)
        return;
    // Applied while displayModeReady_ is false, so restoring writes nothing back; only later
    // changes are stored. Showing the window again does not restore a second time.
    setDisplayMode(restoredDisplayMode(platform::Defaults::standard().value(displayModeKey)));
    displayModeReady_ = true;
}

void RegularViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Shares and bounds depend on the window's width, so they are worked out again at each resize,
    // and the handle moves along.
    applyWidths();
}

} // namespace nimo

#pragma once

#include "app/shell/RootViewController.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;

namespace platform {
class SplitView;
}

namespace nimo {

class SourceViewController;

// The button in the list column's bar that shows and hides the sidebar.
QToolButton* sidebarButton();
// Puts the button in the bar of the column's screen, or only takes it away, and takes it from
// the screen that had it: every bar lays out its screen's items, a hidden one too (as all do
// when the appearance changes), and would take the one button from the bar in sight.
void placeSidebarButton(QWidget* column, bool shown);

// The layout of a wide window: the sidebar, the current section's list and its detail side by
// side. It remembers whether the sidebar was shown, hides the sidebar whenever a section
// is chosen, and reads a recipe full screen.
class RegularViewController : public QWidget, public RootViewControllerContentController {
    Q_OBJECT
public:
    // The split view's display modes as stored.
    enum class DisplayMode {
        automatic = 0,
        secondaryOnly = 1,
        oneBesideSecondary = 2,
        oneOverSecondary = 3,
        twoBesideSecondary = 4,
        twoOverSecondary = 5,
        twoDisplaceSecondary = 6,
    };
    static inline const QString displayModeKey = QStringLiteral("state.split-view.display-mode");
    static constexpr int minimumSupplementaryWidth = 320;

    explicit RegularViewController(QWidget* parent = nullptr);
    ~RegularViewController() override;

    SourceViewController* sourceViewController() const { return source_; }
    platform::SplitView* splitView() const { return split_; }

    void showContent(Content& content) override;

    DisplayMode displayMode() const { return mode_; }
    void setDisplayMode(DisplayMode mode);
    // The sidebar button: shows the sidebar beside the list, or hides it.
    void toggleDisplayMode();
    // Closes a sidebar that squeezes the list and the detail; in a window wide enough for all
    // three columns it stays.
    void closeSqueezingSidebar();
    // A row chosen in a list of the wide window's columns, the row already chosen too: the
    // sidebar closes however wide the window, and what the row shows takes its room.
    static void rowChosenIn(QWidget* list);
    // The mode a launch starts in: nothing stored shows the sidebar; full screen is never
    // restored (it comes back as list and detail).
    static DisplayMode restoredDisplayMode(const QVariant& stored);
    // Full-screen reading of the detail column, and back to list and detail.
    void setFullScreen(bool fullScreen, std::function<void()> completion = {});
    bool isFullScreen() const { return mode_ == DisplayMode::secondaryOnly; }

    // The list column's share of the width beside the sidebar for a section: the browser's page
    // takes what is left beside a 320-point recipe, at most the golden ratio; the groceries
    // half; others none (the default width).
    static std::optional<double> supplementaryFraction(const Content& content, int width);
    // The list column's width for a section, of the width beside the sidebar: the share above,
    // or for the browser what the recipe beside the page leaves when the user gave the recipe a
    // width; neither column narrower than 320 points where the width allows. None for the
    // default width.
    static std::optional<int> supplementaryWidth(const Content& content, int beside, std::optional<int> recipeWidth);
    // The width the user last gave the browser's recipe with the handle, kept across starts.
    static inline const QString browserRecipeWidthKey = QStringLiteral("state.browser.recipe-width");
    // The width the user dragged a section's list to, kept per section (its identifier follows).
    static inline const QString listWidthKey = QStringLiteral("state.list-width.");

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Leaves the list and the detail, the sidebar closed.
    void hideSidebar();
    void applyMode();
    // The list takes the keyboard from a sidebar about to go.
    void moveFocusOutOfSidebar();
    void applyWidths();
    void placeHandle();
    // What the sidebar leaves to the list and the detail.
    int widthBesideSidebar() const;
    void dragHandle(int dx, bool began, bool ended);
    // Keeps the list's width the user dragged the splitter to, for the section shown.
    void keepListWidth();
    // The list's kept width in the width beside the sidebar, or the least a list takes.
    int keptListWidth(int beside) const;

    platform::SplitView* split_;
    SourceViewController* source_;
    QWidget* handle_;
    DisplayMode mode_ = DisplayMode::twoDisplaceSecondary;
    bool displayModeReady_ = false;
    QPointer<Content> shown_;
    std::optional<int> browserRecipeWidth_;
    int dragStartWidth_ = 0;
    QPointer<QWidget> supplementary_, secondary_;
};

} // namespace nimo

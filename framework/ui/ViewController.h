#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <optional>

namespace platform {
class NavigationStack;
}

namespace pantry {

class NavigationController;

// What a screen shows in the navigation bar above it.
struct NavigationItem {
    enum class LargeTitleDisplayMode { automatic = 0, always = 1, never = 2 };
    enum class BackButtonDisplayMode { default_ = 0, generic = 1, minimal = 2 };

    LargeTitleDisplayMode largeTitleDisplayMode = LargeTitleDisplayMode::automatic;
    BackButtonDisplayMode backButtonDisplayMode = BackButtonDisplayMode::default_;
    QList<QPointer<QWidget>> leadingItems;
    QList<QPointer<QWidget>> trailingItems;
    // Stands in the title's place, as wide as the bar lets it be.
    QPointer<QWidget> titleView;
    bool hidesBackButton = false;
};

// A change of the on-screen keyboard: its frame in window coordinates and how long it moves.
struct KeyboardChange {
    std::optional<QRectF> endFrame;
    std::optional<double> duration;
};

// The life cycle every screen shares: a bottom inset that rises above an on-screen keyboard,
// the bar's look and title fonts that follow the font-style setting, and the content the
// screen represents. The three bases adopt it and call these operations from their own
// life-cycle steps.
class ViewControlling {
public:
    virtual ~ViewControlling();

    virtual QWidget* controllerWidget() = 0;
    const QWidget* controllerWidget() const { return const_cast<ViewControlling*>(this)->controllerWidget(); }

    virtual QVariant representedContent() const { return representedContent_; }
    virtual void setRepresentedContent(const QVariant& content) { representedContent_ = content; }
    virtual bool adjustsSafeAreaInsetForKeyboard() const { return adjustsForKeyboard_; }
    virtual void setAdjustsSafeAreaInsetForKeyboard(bool value) { adjustsForKeyboard_ = value; }
    virtual bool prefersLargeTitle() const { return true; }
    virtual bool prefersOpaqueBars() const { return false; }
    virtual void keyboardWillShow(const KeyboardChange&) { }
    virtual void keyboardWillChange(const KeyboardChange& change) { handleKeyboardChange(change); }
    virtual void keyboardDidChange(const KeyboardChange&) { }
    virtual void keyboardWillHide(const KeyboardChange&) { }
    virtual void keyboardDidHide(const KeyboardChange&) { }
    virtual std::optional<double> preferredLargeTitleIndent() const { return std::nullopt; }
    virtual std::optional<double> preferredHorizontalLayoutMargin() const { return std::nullopt; }
    virtual std::optional<bool> hasCustomHorizontalLayoutMargin() const { return std::nullopt; }
    // The size the screen's content takes when it is presented over the widget's window, its
    // height measured at the width the sheet gets there: none leaves it to the screen's layout.
    // A screen not yet loaded loads its content to tell.
    virtual std::optional<QSize> preferredContentSize(const QWidget* over)
    {
        Q_UNUSED(over);
        return std::nullopt;
    }

    NavigationItem& navigationItem() { return navigationItem_; }
    const NavigationItem& navigationItem() const { return navigationItem_; }
    // The nearest navigation controller above the screen.
    NavigationController* navigationController() const;

    // The extra bottom inset that keeps content above the keyboard.
    double additionalBottomInset() const { return additionalBottomInset_; }
    void setAdditionalBottomInset(double inset);
    // The bottom inset the screen has without the keyboard (none on a desktop window).
    virtual double bottomSafeAreaInset() const { return 0; }

    // Common steps of loading, appearing and restyling.
    void viewLoading();
    void appearing(bool animated);
    // The bar shows a large title exactly when the screen prefers one.
    void applyLargeTitlePreference();
    void updateTitleAttributes();
    // Walks the keyboard change (deferred a turn for a screen narrower than its presenter).
    void handleKeyboardChange(const KeyboardChange& change);
    NavigationController* wrapInNavigationController();

    // The screen may lift its inset: it wants to, and is loaded and shown.
    bool isEligibleForKeyboard() const;
    // Whether the screen handles the keyboard itself: eligible, with no eligible container.
    bool handlesKeyboard() const;

    // Presentation of other screens over this one.
    QWidget* presentedViewController() const { return presented_; }
    QWidget* presentingViewController() const { return presenting_; }
    void setPresentation(QWidget* presented, QWidget* presenting);

    bool extendedLayoutIncludesOpaqueBars = false;

private:
    void applyKeyboardChange(const KeyboardChange& change);

    QVariant representedContent_;
    bool adjustsForKeyboard_ = true;
    NavigationItem navigationItem_;
    double additionalBottomInset_ = 0;
    QPointer<QWidget> presented_;
    QPointer<QWidget> presenting_;

protected:
    bool loaded_ = false;
};

// The bottom inset for a keyboard overlapping the view by `overlap`, above the inset the view
// has anyway.
double keyboardInset(double overlap, double bottomSafeInset);

// Follows presented screens from the widget to the one that presents nothing.
QWidget* currentlyPresentedViewController(QWidget* controller);
ViewControlling* viewControlling(QWidget* widget);

// The base of plain screens.
class ViewControllerBase : public QWidget, public ViewControlling {
    Q_OBJECT
public:
    explicit ViewControllerBase(QWidget* parent = nullptr);
    ~ViewControllerBase() override;

    QWidget* controllerWidget() override { return this; }
    bool isViewLoaded() const { return loaded_; }
    void loadViewIfNeeded();

    // Presents another screen as a sheet over this one's window.
    void present(QWidget* controller, bool animated = true);
    void dismiss(bool animated = true);

protected:
    virtual void viewDidLoad();
    virtual void viewWillAppear(bool animated);
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

// The base of list screens: the same life cycle; the list itself handles the keyboard, so
// the inset is off by default.
class CollectionViewControllerBase : public ViewControllerBase {
    Q_OBJECT
public:
    explicit CollectionViewControllerBase(QWidget* parent = nullptr);
};

} // namespace pantry

#pragma once

#include "framework/ui/Color.h"
#include "framework/ui/ViewController.h"
#include "platform/ui/BackGesture.h"

#include <QColor>
#include <QWidget>
#include <optional>

namespace platform {
class NavigationStack;
}

namespace pantry {

// The container of every stack of screens: a bar with the top screen's title and buttons,
// a back button, Alt+Left and the mouse's back button, and a horizontal touchpad swipe that
// goes back from anywhere on the screen.
class NavigationControllerBase : public QWidget {
    Q_OBJECT
public:
    explicit NavigationControllerBase(QWidget* rootViewController = nullptr, QWidget* parent = nullptr);

    platform::NavigationStack* stack() const { return stack_; }
    QList<QWidget*> viewControllers() const;
    // Screens taken from another navigation controller leave it holding an empty placeholder.
    void setViewControllers(const QList<QWidget*>& controllers, bool animated = false);
    void pushViewController(QWidget* controller, bool animated = true);
    QWidget* popViewController(bool animated = true);
    QWidget* topViewController() const;

    // Replaces the stack by one empty screen.
    void empty();
    // An opaque bar in the colour ending in a hairline inset from both sides; no change when
    // the bar is opaque already.
    NavigationControllerBase* usingOpaqueBarStyle(const DynamicColor& background, int inset);
    // A translucent bar; no change when it is translucent already.
    NavigationControllerBase* usingDefaultBarStyle();
    bool isTranslucent() const { return translucent_; }
    // What the top screen's content takes with the bar above it, when the screen tells.
    std::optional<QSize> preferredContentSize(const QWidget* over);
    bool prefersLargeTitles = true;

    // Whether the back swipe may start: not during a push or pop, and with two screens or more.
    virtual bool gestureRecognizerShouldBegin(const platform::BackGesture& gesture) const;
    // Where subclasses coordinate the back swipe with their own gestures.
    virtual void configurePanGestures(platform::NavigationStack* stack) { Q_UNUSED(stack); }

    // Brings the bar in line with the top screen: title, back button, buttons, large title.
    void updateBar();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void adopt(QWidget* controller);

    platform::NavigationStack* stack_;
    bool translucent_ = true;
    DynamicColor opaqueColor_;
    int opaqueInset_ = 0;
};

class NavigationController : public NavigationControllerBase, public ViewControlling {
    Q_OBJECT
public:
    explicit NavigationController(QWidget* rootViewController = nullptr, QWidget* parent = nullptr);
    ~NavigationController() override;
    QWidget* controllerWidget() override { return this; }

protected:
    void showEvent(QShowEvent* event) override;
};

// The navigation controller whose stack holds the widget, if any.
NavigationControllerBase* enclosingNavigationController(const QWidget* widget);

// Takes keyboard focus away from whatever field in the window holds it.
void forceDismissKeyboard(QWidget* window);

} // namespace pantry

#pragma once

#include "framework/ui/NavigationController.h"

namespace nimo {

// The stack that holds the whole compact layout: screens that must cover the tabs and the
// sheet (a recipe opened from a list) are pushed onto it and slide in over the layout; going
// back (the back swipe, Alt+Left, the mouse's back button) pops them.
class WindowNavigationController : public pantry::NavigationController {
    Q_OBJECT
public:
    // The frame a pushed screen gets: its own navigation stack, with no tabs of its own.
    class TabBarController : public QWidget {
    public:
        TabBarController(QWidget* navigation, bool ownsNavigation);
        QWidget* selectedViewController() const { return navigation_; }
        // Lets go of the screens it shows, which belong to their owners, before it goes.
        void release();

    private:
        QWidget* navigation_;
        bool ownsNavigation_;
    };

    WindowNavigationController(QWidget* rootViewController, QWidget* parent = nullptr);
    // The screens pushed over the layout belong to their sections and outlive it.
    ~WindowNavigationController() override;

    // A screen of the kit is pushed inside a TabBarController, in its own navigation stack
    // (made for it unless it is one); any other widget is pushed as it is.
    void push(QWidget* controller, bool animated);
    void popToRoot(bool animated);
    // The top screen of a pushed frame's stack; none when nothing is pushed.
    QWidget* topContentController() const;

    // Going back may begin: something to go back to, no text being typed, no slide running,
    // and not away from a recipe being edited.
    static bool backMayBegin(int controllers, bool typing, bool transitionRunning, bool editingRecipe);
    bool gestureRecognizerShouldBegin() const override;
};

} // namespace nimo

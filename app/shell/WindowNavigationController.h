#pragma once

#include "framework/ui/NavigationController.h"

#include <QPointer>
#include <functional>

namespace nimo {

class Content;

// The stack that holds the whole compact layout: screens that must cover the tabs and the
// sheet (a recipe opened from a list) are pushed onto it and come in as cards over the layout,
// which shrinks and dims behind them; going back (a touchpad swipe or a drag to the right that
// the card follows, Alt+Left, the mouse's back button) pops them. While the recipe on top is
// being edited, the swipe or drag only stretches and springs back.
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
    // Puts the section's screen over the narrow window's layout, when there is one and the
    // section is in front, unless the screen is there already; `back` runs, while the section
    // lives, once the stack is back on the layout, by going back or by another screen taking the
    // place.
    static void cover(Content& section, QWidget* screen, bool animated, std::function<void()> back);
    // Whether the widget lies in the narrow window's layout under a screen pushed over it, or
    // under one still sliding away: it is on screen then only while that screen is dragged aside
    // or goes, and is back once it has gone.
    static bool isCovered(const QWidget* widget);
    // The top screen of a pushed frame's stack; none when nothing is pushed.
    QWidget* topContentController() const;

    bool gestureRecognizerShouldBegin(const platform::BackGesture& gesture) const override;
    // The top screen may be left: it is no recipe being edited.
    bool canPop() const;

private:
    // The card's corners and the shrinking follow the window's place on its screen, as it is
    // when a screen comes or goes.
    void refreshCard();

    QMetaObject::Connection backObserver_;
    // The section whose screen the observer lets go of.
    QPointer<Content> backSection_;
};

} // namespace nimo

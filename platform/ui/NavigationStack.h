#pragma once

#include "platform/ui/BackGesture.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QShortcut;
class QToolButton;

namespace platform {

class Animator;
class CardTransitionView;
class PointerPan;

// The bar above a stack of pages: a back button naming the page below, the title, the
// page's own buttons and, when asked, a large title on a line of its own.
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);
    // The pages' buttons go back to their owners, which outlive a bar that showed them.
    ~NavigationBar() override;

    void setTitle(const QString& title);
    QString title() const;
    // Empty hides the back button.
    void setBackTitle(const QString& title, bool shown);
    bool isBackButtonShown() const;
    QToolButton* backButton() const { return back_; }
    void setLargeTitleShown(bool shown);
    bool isLargeTitleShown() const;
    void setLeadingWidgets(const QList<QWidget*>& widgets);
    void setTrailingWidgets(const QList<QWidget*>& widgets);
    // A widget in the title's place that takes the width between the buttons; none shows the
    // title again.
    void setTitleView(QWidget* view);

    // Opaque bars are filled with their colour and end in a hairline; translucent ones let
    // the page show faintly through.
    void setOpaque(bool opaque, const QColor& fill, const QColor& hairline, int hairlineInset);
    bool isOpaque() const { return opaque_; }
    void setColors(const QColor& text, const QColor& tint, const QColor& translucentFill);
    void setTitleFonts(const QFont& title, const QFont& largeTitle, double largeTitleIndent);
    void setHorizontalMargin(int margin);

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTint();
    void replace(QHBoxLayout* layout, const QList<QWidget*>& widgets);
    // Remembers where a widget the bar takes came from, to give it back.
    void adopt(QWidget* widget);
    QToolButton* back_;
    QLabel* title_;
    QLabel* largeTitle_;
    QHBoxLayout* leading_;
    QHBoxLayout* trailing_;
    QHBoxLayout* row_;
    bool opaque_ = false;
    QColor fill_, hairline_, translucent_, tint_;
    int hairlineInset_ = 0;
    // The parent each shown button had before the bar took it.
    QHash<QWidget*, QPointer<QWidget>> owners_;
    QPointer<QWidget> titleView_;
};

// A stack of pages under a bar: push shows a new page sliding in from the right, pop goes
// back. Back is the bar's button, Alt+Left, the mouse's back button, or a horizontal swipe
// on a touchpad or tilt wheel; with cards, also a drag to the right that the card follows.
class NavigationStack : public QWidget {
    Q_OBJECT
public:
    explicit NavigationStack(QWidget* parent = nullptr);
    ~NavigationStack() override;

    NavigationBar* bar() const { return bar_; }
    const QList<QPointer<QWidget>>& pages() const { return pages_; }
    QList<QWidget*> pageList() const;
    QWidget* topPage() const;
    int count() const { return int(pages_.size()); }

    void push(QWidget* page, bool animated = true);
    // The page taken off, or none when only the root is left.
    QWidget* pop(bool animated = true);
    QList<QWidget*> popToRoot(bool animated = true);
    // Replaces every page; pages no longer in the list are handed back to the caller, who
    // owns them again.
    void setPages(const QList<QWidget*>& pages, bool animated = false);
    // Takes a page out without deleting it.
    void remove(QWidget* page);

    bool isTransitioning() const;
    // The page a pop took off and that is still going away: what lies under it shows already
    // but is not back yet. None once the page has gone (`pageRemoved`).
    QWidget* leavingPage() const { return leaving_; }
    void setBarHidden(bool hidden);

    // The top page's own size below the bar, so that a window opens at a size that shows it.
    QSize sizeHint() const override;

    // Whether a back gesture may start now: not during a push or pop, only with a page to go
    // back to, going right and not over what drags itself; the owner may narrow it further,
    // from where and how it starts.
    bool shouldBeginBack(const BackGesture& gesture = {}) const;
    void setBackGestureEnabled(bool enabled) { backGestureEnabled_ = enabled; }
    bool isBackGestureEnabled() const { return backGestureEnabled_; }
    std::function<bool(const BackGesture& gesture)> backGestureFilter;
    // Asked before Alt+Left or the mouse's back button goes back; none lets them. A stack with
    // nothing to go back to leaves both to the stack around it.
    std::function<bool()> mayGoBack;

    // Pages come and go as cards (CardTransitionView) instead of sliding side by side: the
    // card's left corners take the radius, the page below shrinks to the scale as it is covered.
    void setCardTransition(double cornerRadius, double scale);
    bool hasCardTransition() const { return card_; }
    static constexpr double cardDuration = 0.5;
    // With cards, a touchpad swipe moves the top card with the fingers, and a drag with the mouse
    // or a finger (PointerPan) with the pointer. The owner says how far it has gone for a travel
    // (0 to 1 of the width) and, when it is let go, whether it goes back, from the travel and the
    // speed in pixels a second; without it, half the width goes.
    std::function<double(double travel, double width)> swipeProgress;
    std::function<bool(double travel, double velocity, double width)> swipeCompletes;

signals:
    void topPageChanged(QWidget* page);
    void pageRemoved(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasPageBelow() const { return pageList().size() >= 2; }
    void goBack();
    void layoutPages(double progress, QWidget* from, QWidget* to, bool forward);
    void settle();
    void transition(QWidget* from, QWidget* to, bool forward, bool animated, std::function<void()> done);
    CardTransitionView* makeCard(QWidget* below, QWidget* card);
    void animateCard(CardTransitionView* view, double end, std::function<void()> done);
    // A phased touchpad scroll while cards are on; false when it is none of the stack's.
    bool followSwipe(QWheelEvent* event, const QPoint& delta);
    // The top card follows a swipe or a drag: from its start, over its travel, to its end.
    bool beginCardPan(const BackGesture& gesture);
    void followCardPan(double travel);
    void endCardPan(double travel, double velocity);
    // The card goes and shows the page below, or springs back over it.
    void settleCardPan(bool goes);

    NavigationBar* bar_;
    QWidget* content_;
    // Alt+Left: live only with a page to go back to, so that a stack inside another one
    // leaves the key to the outer stack instead of making it ambiguous.
    QShortcut* backKey_;
    QList<QPointer<QWidget>> pages_;
    QPointer<Animator> running_;
    QPointer<QWidget> leaving_;
    bool backGestureEnabled_ = true;
    double swipe_ = 0;
    bool card_ = false;
    double cornerRadius_ = 0;
    double cardScale_ = 1;
    QPointer<CardTransitionView> swipeCard_;
    PointerPan* pointerPan_ = nullptr;
    double swipeTravel_ = 0;
    double swipeVelocity_ = 0;
    QElapsedTimer swipeClock_;
};

} // namespace platform

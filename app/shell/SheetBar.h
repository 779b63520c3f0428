#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QShortcut;

namespace platform {
class Animator;
}

namespace nimo {

class RootViewControllerCompactViewController;
class SheetViewController;

// The arithmetic of the sheet bar, apart so that it can be checked on its own.
namespace SheetBarMath {
// How far the bar shows for a pull of x: never below 0, and damped beyond the limit against
// the screen's height.
double bandedTranslation(double x, double limit, double screenHeight);
// The corner radius for a pull of x: growing to 16 as the bar nears its limit; 0 before the
// first layout has given the bar a limit.
double cornerRadius(double x, double limit);
// The buttons' distance from the bar's top for the window's bottom inset.
int buttonStackTop(double bottomInset);
// Whether a pull may move an open sheet: only up or down, down only with the list at its top
// and up only with the list at its end. A closed sheet always moves.
bool panMayBegin(bool expanded, double velocityX, double velocityY, bool listAtTop, bool listAtBottom);
} // namespace SheetBarMath

// One tab of the compact layout as the bar shows it.
struct TabItem {
    QString title;
    QString symbol;
};

// A tab button of the bar: its symbol over its title, tinted when selected.
class SheetBarButton : public QAbstractButton {
    Q_OBJECT
public:
    SheetBarButton(const TabItem& item, QWidget* parent);
    const TabItem& item() const { return item_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TabItem item_;
};

// The bar at the bottom of a narrow window: one button per tab, and a sheet that pulls up
// from it with the current section's title and its sidebar list. Pulling, releasing, clicking
// the dimmed window and the buttons open and close it; Escape closes it.
class SheetBar : public QWidget {
    Q_OBJECT
public:
    static constexpr double titleHeight = 100;
    static constexpr int tabBarHeight = 54;

    explicit SheetBar(RootViewControllerCompactViewController* controller);
    ~SheetBar() override;

    SheetViewController* contentController() const { return content_; }
    void setItems(const QList<TabItem>& items);
    const QList<TabItem>& items() const { return items_; }
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }

    bool isExpanded() const { return expanded_; }
    double translation() const { return translation_; }
    void setTranslation(double x);
    double maxAllowedTranslation() const { return maxAllowedTranslation_; }
    bool isTinted() const { return tinted_; }
    double cornerRadius() const { return cornerRadius_; }

    // Refreshes title, list and limit while the sheet is lowered.
    void update();
    void expand();
    void close();
    // The places of the bar and its dimming layer within the layout.
    void place();

    // Pulls with the pointer: where it began, how far it went, how fast it ended.
    void panBegan();
    void panChanged(double dy);
    void panEnded(double velocityY);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void followPointer();
    void translationDidChange(double x);
    void animateTranslation(double to, double damping);
    void setLook(double sheet);
    void updateColors();
    void rebuildButtons();

    QPointer<RootViewControllerCompactViewController> controller_;
    SheetViewController* content_;
    QWidget* buttons_;
    QLabel* title_;
    // Escape lowers the open sheet.
    QShortcut* lower_;
    // A sibling in the layout, which may delete it first.
    QPointer<QWidget> overlay_;
    QGraphicsOpacityEffect* buttonsOpacity_;
    QGraphicsOpacityEffect* titleOpacity_;
    QGraphicsOpacityEffect* contentOpacity_;
    QList<TabItem> items_;
    QList<SheetBarButton*> buttonList_;
    int selected_ = -1;
    bool tinted_ = false;
    bool expanded_ = false;
    bool dragging_ = false;
    double maxAllowedTranslation_ = 0;
    double initialTranslation_ = 0;
    double translation_ = 0;
    double cornerRadius_ = 0;
    double look_ = 0;
    double overlayAlpha_ = 0;
    QPointer<platform::Animator> moving_, looking_;
    // The left button went down on the bar itself.
    bool pressed_ = false;

    friend class SheetOverlay;
};

} // namespace nimo

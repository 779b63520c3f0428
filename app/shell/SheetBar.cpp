/*
 * Draws the compact tab bar and lifts it into a sheet that lists the current section's items. The
 * lift is held in translation_: pulls and animations both go through setTranslation(), which
 * dampens it past the limit, and place() derives the geometry from it. A separate value, look_,
 * fades from tabs at 0 to sheet at 1, and starts moving when the lift crosses 10 points. While
 * expanded_ is set the contents are frozen, so update() has to run before the flag is raised. A
 * press ends either as a pull or as a click on the bar, and pressed_ keeps the two apart.
 */
#include "app/shell/SheetBar.h"

#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/SheetViewController.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/PointerPan.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <cmath>

namespace nimo {

namespace SheetBarMath {

// Follows the pull up to the limit, then yields less and less, never reaching a full screen height
// beyond it. With a limit of 400 and a screen of 900, a pull of 500 gives c = 55 and 55 * 900 /
// 955 = 51.8, so the sheet stands at about 451.8. Negative pulls count as 0.
double bandedTranslation(double x, double limit, double screenHeight)
{
    double b = std::max(x, 0.0);
    if (b > limit && screenHeight != 0) {
        const double c = 0.55 * (b - limit);
        b = limit + c * screenHeight / (c + screenHeight);
    }
    return b;
}

// Grows in step with the lift: 100 of 400 gives a radius of 4, and from 400 on it stays at 16. The
// negated test also turns away a NaN limit, besides zero and negative ones.
double cornerRadius(double x, double limit)
{
    if (!(limit > 0))
        return 0;
    return std::clamp(x / limit * 16, 0.0, 16.0);
}

// The comparisons are strict: an inset of 34 gives 7, 15 gives 4, and exactly 10 gives 0.
int buttonStackTop(double bottomInset)
{
    if (bottomInset > 20)
        return 7;
    if (bottomInset > 10)
        return 4;
    return 0;
}

// A lowered bar accepts a pull in any direction. A raised one shares the drag with its list, so it
// takes over only when the list cannot scroll further that way: downward at the top, upward at the
// bottom. Only signs and proportions matter, so a translation serves as well as a velocity.
bool panMayBegin(bool expanded, double velocityX, double velocityY, bool listAtTop, bool listAtBottom)
{
    if (!expanded)
        return true;
    if (std::abs(velocityY) < std::abs(velocityX))
        return false;
    return (velocityY > 0 && listAtTop) || (velocityY < 0 && listAtBottom);
}

} // namespace SheetBarMath

// The dimmed window behind an open sheet; a click on it closes the sheet.
class SheetOverlay : public QWidget {
public:
    explicit SheetOverlay(SheetBar* bar, QWidget* parent) : QWidget(parent), bar_(bar) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor dim = pantry::Color::dynamic(pantry::Color::black(0.25), pantry::Color::black(0.4)).resolved(this);
        QColor shown = dim;
        // Scales the dimming by the fade, so a colour with alpha 0.25 is drawn at 0.125 halfway
        // through.
        shown.setAlphaF(float(dim.alphaF() * bar_->overlayAlpha_));
        painter.fillRect(rect(), shown);
    }
    void mousePressEvent(QMouseEvent*) override { bar_->close(); }

private:
    SheetBar* bar_;
};

SheetBarButton::SheetBarButton(const TabItem& item, QWidget* parent) : QAbstractButton(parent), item_(item)
{
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize SheetBarButton::sizeHint() const
{
    return {64, SheetBar::tabBarHeight};
}

void SheetBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.5 : 1.0);
    const QColor color =
        (isChecked() ? pantry::Color::applicationTint() : pantry::Color::tertiaryText()).resolved(this);
    // The symbol in the upper 60 % (from 4 points down), the title in 11 points below it.
    const QRectF image(0, 4, width(), height() * 0.6);
    const int side = 22;
    painter.drawPixmap(QRectF(image.center().x() - side / 2.0, image.center().y() - side / 2.0, side, side).toRect(),
                       platform::Symbols::pixmap(item_.symbol, side, color, devicePixelRatioF()));
    painter.setPen(color);
    painter.setFont(
        pantry::Font::systemFont(10, platform::FontWeight::semibold, pantry::UIFontDescriptorSystemDesign::rounded));
    painter.drawText(QRectF(0, image.bottom(), width(), 13), Qt::AlignCenter, item_.title);
}

// The overlay is a child of the controller and not of the bar, since it has to cover the page
// around the bar.
SheetBar::SheetBar(RootViewControllerCompactViewController* controller)
    : QWidget(controller),
      controller_(controller),
      buttons_(new QWidget(this)),
      title_(new QLabel(this)),
      overlay_(new SheetOverlay(this, controller))
{
    overlay_->hide();
    content_ = new SheetViewController(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buttonsOpacity_ = new QGraphicsOpacityEffect(buttons_);
    buttons_->setGraphicsEffect(buttonsOpacity_);
    titleOpacity_ = new QGraphicsOpacityEffect(title_);
    title_->setGraphicsEffect(titleOpacity_);
    contentOpacity_ = new QGraphicsOpacityEffect(content_);
    content_->setGraphicsEffect(contentOpacity_);
    title_->setAlignment(Qt::AlignTop);
    platform::alignLeading(title_);
    pantry::Font::dynamic(this, false, [this] { title_->setFont(pantry::Font::navigationBarLargeTitle()); });
    lower_ = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
    // Escape is bound only while the sheet is up; otherwise the shortcut would take the key from
    // the page.
    lower_->setEnabled(false);
    followPointer();
    // Has to follow the creation of the content and the three opacity effects, because the
    // animation step uses them all.
    setLook(0);
    updateColors();
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this, &SheetBar::updateColors);
}

SheetBar::~SheetBar()
{
    // As a sibling, the overlay would outlive the bar and keep a pointer to it, so it is deleted
    // here.
    delete overlay_;
}

void SheetBar::setItems(const QList<TabItem>& items)
{
    items_ = items;
    rebuildButtons();
}

void SheetBar::rebuildButtons()
{
    qDeleteAll(buttonList_);
    buttonList_.clear();
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new SheetBarButton(items_[i], buttons_);
        // The button's constructor makes it uncheckable, and Qt ignores setChecked() on such a
        // button, so this has to come first.
        button->setCheckable(true);
        button->setChecked(i == selected_);
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            if (controller_)
                controller_->setSelectedIndex(i);
        });
        buttons_->layout()->addWidget(button);
        buttonList_.append(button);
    }
}

void SheetBar::setSelectedIndex(int index)
{
    // Remembered as well as applied, so that rebuildButtons() can mark the right tab after the
    // items change.
    selected_ = index;
    for (int i = 0; i < buttonList_.size(); ++i)
        buttonList_[i]->setChecked(i == index);
}

// The bar is anchored to the bottom of its host: its top rises with the lift and its height grows
// by the same amount. The buttons sink by a tenth of the lift, 30 points at 300, while they fade
// out.
void SheetBar::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    const int w = host->width();
    const int h = host->height();
    const int top = qRound(h - tabBarHeight - translation_);
    setGeometry(0, top, w, h - top);
    buttons_->setGeometry(10, SheetBarMath::buttonStackTop(0) + qRound(0.1 * translation_), w - 20, tabBarHeight);
    title_->setGeometry(platform::Mirror(this, rect())(QRect(47, 24, qMax(0, w - 47 - 48), int(titleHeight) - 24)));
    content_->setGeometry(0, int(titleHeight), w, qMax(0, qRound(content_->contentHeight())));
    overlay_->setGeometry(host->rect());
    overlay_->setVisible(overlayAlpha_ > 0);
    // The overlay must lie above the page but below the bar, or it would catch the clicks meant
    // for the sheet.
    overlay_->stackUnder(this);
}

// Hides QWidget::update(), which is why repaints in this class name the base class. It does
// nothing while the sheet is raised, so title, list and limit do not change under the user's hand.
void SheetBar::update()
{
    if (expanded_)
        return;
    title_->setText(Content::current().sourceRegular().label);
    content_->applySnapshot();
    // The lift at which the bar just fits title and list. With a title of 80, a list of 300 and a
    // tab bar of 50 it is 330, and the raised bar is 50 + 330 = 380 high.
    maxAllowedTranslation_ = titleHeight + content_->contentHeight() - tabBarHeight;
    place();
}

void SheetBar::setTranslation(double x)
{
    const QScreen* screen = this->screen();
    const double screenHeight = screen ? screen->geometry().height() : 0;
    // Gets the raw value, while translation_ stores the dampened one.
    translationDidChange(x);
    translation_ = SheetBarMath::bandedTranslation(x, maxAllowedTranslation_, screenHeight);
    place();
    QWidget::update();
}

// The flag makes each crossing of 10 points start one fade, not one per movement: a lift going 4,
// 12, 15, 9 starts the sheet look at 12 and the tab look at 9.
void SheetBar::translationDidChange(double x)
{
    if (x <= 10 && tinted_) {
        tinted_ = false;
        setLook(0);
    } else if (x > 10 && !tinted_) {
        tinted_ = true;
        setLook(1);
    }
    cornerRadius_ = SheetBarMath::cornerRadius(x, maxAllowedTranslation_);
}

void SheetBar::setLook(double sheet)
{
    // Ends a running fade before look_ is read as the new starting point, so two animators do not
    // write the same values.
    if (looking_)
        looking_->finish();
    const double from = look_;
    auto* animator = new platform::Animator(0.5, 1.0, this);
    animator->addAnimations([this, from, sheet](double p) {
        look_ = from + (sheet - from) * p;
        overlayAlpha_ = look_;
        buttonsOpacity_->setOpacity(1 - look_);
        titleOpacity_->setOpacity(look_);
        contentOpacity_->setOpacity(look_);
        // The tabs are hidden only when the fade is complete; until then both layers are visible
        // and blend.
        buttons_->setVisible(look_ < 1);
        // Hidden, not only clear: it lies over the lower half of the tabs.
        title_->setVisible(look_ > 0);
        content_->setVisible(look_ > 0);
        overlay_->setVisible(overlayAlpha_ > 0);
        overlay_->QWidget::update();
        QWidget::update();
    });
    looking_ = animator;
    animator->start();
}

void SheetBar::updateColors()
{
    QPalette colors = title_->palette();
    colors.setColor(QPalette::WindowText, pantry::Color::sheetBarTitle().resolved(this));
    title_->setPalette(colors);
    content_->updateIndicatorStyle();
    QWidget::update();
}

void SheetBar::animateTranslation(double to, double damping)
{
    if (moving_)
        moving_->finish();
    // Read after the previous animation has been finished, so the new one starts from where that
    // left the bar.
    const double from = translation_;
    auto* animator = new platform::Animator(0.5, damping, this);
    animator->addAnimations([this, from, to](double p) { setTranslation(from + (to - from) * p); });
    moving_ = animator;
    animator->start();
}

// Also runs at the end of an upward pull, when the sheet already counts as expanded.
void SheetBar::expand()
{
    // Text input in this window gives up the focus before the sheet rises; focus in other windows
    // is left alone.
    if (QWidget* focused = QApplication::focusWidget();
        focused && focused->window() == window() && focused->testAttribute(Qt::WA_InputMethodEnabled))
        focused->clearFocus();
    update();
    // Computed again because update() returns early when a pull has already set expanded_.
    maxAllowedTranslation_ = titleHeight + content_->contentHeight() - tabBarHeight;
    expanded_ = true;
    lower_->setEnabled(true);
    updateColors();
    // A sheet pulled past its limit springs back with damping 0.5; one that still has to rise
    // moves with 1.0.
    animateTranslation(maxAllowedTranslation_, translation_ > maxAllowedTranslation_ ? 0.5 : 1.0);
}

void SheetBar::close()
{
    // The keyboard leaves the lowered sheet for the page in front, not for the next field.
    if (QWidget* focused = QApplication::focusWidget(); focused && content_->isAncestorOf(focused) && controller_)
        controller_->focusSelectedPage();
    expanded_ = false;
    lower_->setEnabled(false);
    if (translation_ > 0)
        animateTranslation(0, 1.0);
}

void SheetBar::panBegan()
{
    // The pull has the release: the press is no click on the bar.
    pressed_ = false;
    // Comes before expanded_ is set, since update() would otherwise skip refreshing the title, the
    // list and the limit.
    update();
    expanded_ = true;
    lower_->setEnabled(true);
    updateColors();
    initialTranslation_ = translation_;
    dragging_ = true;
}

void SheetBar::panChanged(double dy)
{
    // Screen coordinates grow downward, so an upward pull of 40 arrives as -40 and adds 40 to the
    // lift at which the pull began.
    setTranslation(initialTranslation_ - dy);
}

void SheetBar::panEnded(double velocityY)
{
    dragging_ = false;
    // Direction alone decides, not distance: an upward release raises the sheet fully, while a
    // downward or motionless one lowers it.
    if (velocityY < 0)
        expand();
    else
        close();
}

void SheetBar::followPointer()
{
    // Over the whole bar, its tab buttons included: a pull that starts on a button takes the
    // press back from it, so the button neither clicks nor keeps the drag.
    auto* pan = new platform::PointerPan(this);
    // Returning false leaves the drag to the widgets underneath, and pressed_ stays set, so the
    // release can still count as a click.
    pan->begin = [this](const platform::BackGesture& gesture) {
        if (!SheetBarMath::panMayBegin(expanded_, gesture.translation.x(), gesture.translation.y(),
                                       content_->isScrolledToTop(), content_->isScrolledToBottom()))
            return false;
        panBegan();
        return true;
    };
    pan->changed = [this](QPointF translation) { panChanged(translation.y()); };
    pan->ended = [this](QPointF translation, QPointF velocity) {
        // Applies the last position first, so that the closing animation starts where the pointer
        // let go.
        panChanged(translation.y());
        panEnded(velocity.y());
    };
    // The button came up unseen: as a release that did not fling the sheet up.
    pan->cancelled = [this] { panEnded(0); };
}

void SheetBar::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    event->accept();
}

void SheetBar::mouseReleaseEvent(QMouseEvent*)
{
    // A click on the bar itself, or a pull the sheet refused, raises a lowered sheet and lowers
    // a raised one. A release a tab button leaves over is not the bar's.
    if (!std::exchange(pressed_, false))
        return;
    if (expanded_)
        close();
    else
        expand();
}

void SheetBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor bar = pantry::Color::background().resolved(this);
    bar.setAlphaF(0.94f);
    const QColor sheet = pantry::Color::sheetBarTint().resolved(this);
    // Blends each channel by look_, alpha included, so the fill goes from the translucent bar to
    // the sheet colour along with the fade.
    const auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    const QColor fill = QColor::fromRgbF(
        float(mix(bar.redF(), sheet.redF(), look_)), float(mix(bar.greenF(), sheet.greenF(), look_)),
        float(mix(bar.blueF(), sheet.blueF(), look_)), float(mix(bar.alphaF(), sheet.alphaF(), look_)));
    QPainterPath shape;
    const double r = cornerRadius_;
    // The shape reaches one radius below the widget, which pushes the lower corners out of view
    // and leaves only the top ones rounded.
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    painter.fillPath(shape, fill);
    // The separator belongs to the resting bar; along rounded corners a straight line would stick
    // out.
    if (r <= 0) {
        painter.setPen(QPen(pantry::Color::separator().resolved(this), 1.0 / devicePixelRatioF()));
        painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    }
    if (look_ > 0) {
        QColor handle = pantry::Color::sheetBarDecoration().resolved(this);
        handle.setAlphaF(float(handle.alphaF() * look_));
        painter.setPen(Qt::NoPen);
        painter.setBrush(handle);
        // The handle is centred: on a bar 390 wide it runs from 177 to 213.
        painter.drawRoundedRect(QRectF(width() / 2.0 - 18, 9, 36, 5), 2.5, 2.5);
    }
}

} // namespace nimo

#include "platform/ui/Traits.h"

#include "platform/ui/HeldDark.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <functional>

namespace platform {

namespace {

constexpr const char* forcedDarkProperty = "platform.appearance.forcedDark";
// Set on a window while it has a palette of its own for filling its screen.
constexpr const char* fullScreenProperty = "platform.appearance.fullScreen";

} // namespace

AppearanceState& AppearanceState::shared()
{
    static AppearanceState* state = new AppearanceState;
    return *state;
}

AppearanceState::AppearanceState()
{
    readDesktopPalette();
    if (qApp)
        qApp->installEventFilter(this);
}

Traits AppearanceState::traits() const
{
    Traits traits;
    traits.dark = darkOverride_.value_or(desktopDark_);
    traits.increasedContrast = increasedContrast_;
    return traits;
}

Traits AppearanceState::traits(const QWidget* widget) const
{
    Traits result = traits();
    if (!widget)
        return result;
    const QWidget* window = widget->window();
    result.compactWidth = window->width() < compactWidthLimit;
    result.compactHeight = window->height() < compactHeightLimit;
    result.fullScreen = fillsScreen(window);
    result.dark = result.dark || isHeldDark(widget);
    return result;
}

bool AppearanceState::fillsScreen(const QWidget* window)
{
    const QScreen* screen = window->screen();
    return window->isVisible() &&
           (window->isFullScreen() || (screen && window->frameGeometry() == screen->geometry()));
}

bool AppearanceState::isHeldDark(const QWidget* widget) const
{
    for (const QWidget* holder = widget; holder; holder = holder->parentWidget())
        if (holder->property(forcedDarkProperty).toBool())
            return true;
    return false;
}

void AppearanceState::forceDark(QWidget* widget)
{
    widget->setProperty(forcedDarkProperty, true);
    const auto applyPalette = [this, widget] {
        if (paletteMaker_)
            widget->setPalette(paletteMaker_(traits(widget)));
    };
    applyPalette();
    connect(this, &AppearanceState::changed, widget, applyPalette);
}

void holdDark(QWidget* widget, bool dark)
{
    if (widget->property(forcedDarkProperty).toBool() == dark)
        return;
    widget->setProperty(forcedDarkProperty, dark);
    AppearanceState::shared().refresh();
}

bool holdDarkLikeOpener(QWidget* window, const QWidget* opener)
{
    AppearanceState& appearance = AppearanceState::shared();
    if (!opener || !appearance.isHeldDark(opener))
        return false;
    appearance.forceDark(window);
    return true;
}

void AppearanceState::setDarkOverride(std::optional<bool> dark)
{
    if (darkOverride_ == dark)
        return;
    darkOverride_ = dark;
    apply();
}

void AppearanceState::setIncreasedContrast(bool value)
{
    if (increasedContrast_ == value)
        return;
    increasedContrast_ = value;
    apply();
}

void AppearanceState::setPaletteMaker(PaletteMaker maker)
{
    paletteMaker_ = std::move(maker);
    apply();
}

void AppearanceState::refresh()
{
    apply();
}

void AppearanceState::readDesktopPalette()
{
    if (!qApp)
        return;
    // Our own palette replaces the desktop's; resetting it is the public way to read the
    // desktop's palette again.
    applying_ = true;
    QApplication::setPalette(QPalette());
    desktopDark_ = QApplication::palette().color(QPalette::Window).lightness() < 128;
    applying_ = false;
}

void AppearanceState::apply()
{
    const Traits current = traits();
    if (paletteMaker_ && qApp) {
        applying_ = true;
        QApplication::setPalette(paletteMaker_(current));
        for (QWidget* window : QApplication::topLevelWidgets())
            applyWindowPalette(window);
        applying_ = false;
    }
    emit changed();
}

void AppearanceState::applyWindowPalette(QWidget* window)
{
    const bool fills = fillsScreen(window);
    const bool had = window->property(fullScreenProperty).toBool();
    if (!fills && !had)
        return;
    window->setProperty(fullScreenProperty, fills);
    // A window held dark sets its own palette again as it hears of the change.
    if (fills && paletteMaker_)
        window->setPalette(paletteMaker_(traits(window)));
    else if (!fills)
        window->setPalette(QPalette());
}

void AppearanceState::windowGeometryChanged(QWidget* window)
{
    if (fillsScreen(window) == window->property(fullScreenProperty).toBool())
        return;
    applyWindowPalette(window);
    emit changed();
}

bool AppearanceState::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ThemeChange:
        if (watched == qApp && !applying_) {
            readDesktopPalette();
            apply();
        }
        break;
    case QEvent::WindowStateChange:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
            windowGeometryChanged(window);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform

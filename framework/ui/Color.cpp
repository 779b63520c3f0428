#include "framework/ui/Color.h"

#include "framework/model/Settings.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Application.h"
#include "platform/defaults/Defaults.h"

#include <QWidget>
#include <map>

namespace pantry {

DynamicColor::DynamicColor(const QColor& fixed) : provider_([fixed](const Traits&) { return fixed; })
{
}

DynamicColor::DynamicColor(Provider provider) : provider_(std::move(provider))
{
}

QColor DynamicColor::resolve(const Traits& traits) const
{
    return provider_ ? provider_(traits) : QColor();
}

QColor DynamicColor::resolved() const
{
    return resolve(platform::AppearanceState::shared().traits());
}

QColor DynamicColor::resolved(const QWidget* widget) const
{
    return resolve(platform::AppearanceState::shared().traits(widget));
}

namespace {

// The colours bound to one widget's palette, applied again whenever the appearance changes.
class PaletteBinding : public QObject {
public:
    explicit PaletteBinding(QWidget* widget) : QObject(widget), widget_(widget)
    {
        connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this,
                &PaletteBinding::apply);
    }
    static PaletteBinding& of(QWidget* widget)
    {
        for (QObject* child : widget->children())
            if (auto* binding = dynamic_cast<PaletteBinding*>(child))
                return *binding;
        return *new PaletteBinding(widget);
    }
    void bind(QPalette::ColorRole role, const DynamicColor& color)
    {
        colors_.insert_or_assign(role, color);
        apply();
    }

private:
    void apply()
    {
        QPalette palette = widget_->palette();
        for (const auto& [role, color] : colors_)
            palette.setColor(role, color.resolved(widget_));
        widget_->setPalette(palette);
    }

    QWidget* widget_;
    std::map<QPalette::ColorRole, DynamicColor> colors_;
};

} // namespace

void setPaletteColor(QWidget* widget, QPalette::ColorRole role, const DynamicColor& color)
{
    PaletteBinding::of(widget).bind(role, color);
}

namespace Color {

QColor rgb(int red, int green, int blue, double alpha)
{
    QColor color(red, green, blue);
    color.setAlphaF(float(alpha));
    return color;
}

QColor white(double alpha)
{
    return rgb(255, 255, 255, alpha);
}

QColor black(double alpha)
{
    return rgb(0, 0, 0, alpha);
}

DynamicColor dynamic(const DynamicColor& light, const DynamicColor& dark)
{
    return DynamicColor(
        [light, dark](const Traits& traits) { return traits.dark ? dark.resolve(traits) : light.resolve(traits); });
}

DynamicColor tintBasedDynamic(const DynamicColor& light, const DynamicColor& dark)
{
    return dynamic(light, dark);
}

DynamicColor provider(DynamicColor::Provider function)
{
    return DynamicColor(std::move(function));
}

namespace {

DynamicColor byContrast(QColor light, QColor lightContrast, QColor dark, QColor darkContrast)
{
    return DynamicColor([=](const Traits& traits) {
        const bool more = shouldIncreaseContrast(traits);
        if (traits.dark)
            return more ? darkContrast : dark;
        return more ? lightContrast : light;
    });
}

// The background levels of a dark window of the program that fills its screen are one step
// lighter; a program without the application's hook (an extension) keeps them.
DynamicColor fullScreenAware(DynamicColor normal, DynamicColor darkFullScreen)
{
    return DynamicColor([normal, darkFullScreen](const Traits& traits) {
        if (traits.dark && traits.fullScreen && Application::shared()())
            return darkFullScreen.resolve(traits);
        return normal.resolve(traits);
    });
}

bool reduceColors()
{
    return Settings::shared().appAppearanceReduceColors();
}

DynamicColor sheetChoice(const DynamicColor& tinted, const DynamicColor& plain)
{
    return reduceColors() ? plain : tinted;
}

} // namespace

DynamicColor systemYellow()
{
    return dynamic(rgb(255, 204, 0), rgb(255, 214, 10));
}
DynamicColor systemOrange()
{
    return dynamic(rgb(255, 149, 0), rgb(255, 159, 10));
}
DynamicColor systemBackground()
{
    return dynamic(rgb(255, 255, 255), rgb(0, 0, 0));
}
DynamicColor secondarySystemBackground()
{
    return dynamic(rgb(242, 242, 247), rgb(28, 28, 30));
}
DynamicColor tertiarySystemBackground()
{
    return dynamic(rgb(255, 255, 255), rgb(44, 44, 46));
}
DynamicColor systemGroupedBackground()
{
    return dynamic(rgb(242, 242, 247), rgb(0, 0, 0));
}
DynamicColor secondarySystemGroupedBackground()
{
    return dynamic(rgb(255, 255, 255), rgb(28, 28, 30));
}
DynamicColor separator()
{
    return dynamic(rgb(60, 60, 67, 0.29), rgb(84, 84, 88, 0.6));
}

DynamicColor applicationTint()
{
    return dynamic(rgb(224, 96, 80), systemYellow());
}
DynamicColor tint()
{
    return applicationTint();
}
DynamicColor viewerTint()
{
    return applicationTint();
}
DynamicColor alternateTint()
{
    return applicationTint();
}
DynamicColor editorAmountTint()
{
    return applicationTint();
}
DynamicColor sourceImage()
{
    return applicationTint();
}
QColor lightTintColor()
{
    return rgb(224, 96, 80);
}
DynamicColor darkTintColor()
{
    return systemYellow();
}
DynamicColor alternateApplicationTint()
{
    return dynamic(rgb(224, 96, 80), rgb(224, 96, 80));
}

DynamicColor text()
{
    return byContrast(black(0.75), black(0.75), white(0.9), white(0.9));
}
DynamicColor secondaryText()
{
    return byContrast(black(0.5), black(0.75), white(0.6), white(0.9));
}
DynamicColor tertiaryText()
{
    return byContrast(black(0.33), black(0.5), white(0.4), white(0.6));
}
DynamicColor quaternaryText()
{
    return dynamic(black(0.17), white(0.2));
}
DynamicColor quinaryText()
{
    return dynamic(black(0.085), white(0.1));
}
DynamicColor senaryText()
{
    return dynamic(black(0.045), white(0.055));
}
DynamicColor sourceText()
{
    return dynamic(black(0.65), white(0.8));
}
DynamicColor sidebarText()
{
    return sourceText();
}
DynamicColor sourceTitle()
{
    return sourceText();
}
DynamicColor textWithoutOpacity()
{
    return dynamic(black(1), white(1));
}
DynamicColor editorUnitTint()
{
    return dynamic(black(1), systemOrange());
}

DynamicColor selectedTintText()
{
    return dynamic(white(0.9), black(0.9));
}
DynamicColor secondarySelectedTintText()
{
    return dynamic(white(0.75), black(0.65));
}
DynamicColor tertiarySelectedTintText()
{
    return dynamic(white(0.5), black(0.5));
}
DynamicColor quaternarySelectedTintText()
{
    return dynamic(white(0.25), black(0.25));
}
DynamicColor selectedTintTextWithoutOpacity()
{
    return dynamic(white(1), black(1));
}

DynamicColor background()
{
    return fullScreenAware(systemBackground(), secondarySystemBackground());
}
DynamicColor secondaryBackground()
{
    return fullScreenAware(secondarySystemBackground(), tertiarySystemBackground());
}
DynamicColor sourceBackground()
{
    return secondaryBackground();
}

DynamicColor dynamicListBackground()
{
    return Appearance::prefersCompactAppearance() ? background() : secondaryBackground();
}

DynamicColor sheetContextualAction()
{
    return dynamic(rgb(249, 215, 211), rgb(89, 75, 4));
}

DynamicColor sheetBarTint()
{
    return sheetChoice(applicationTint(), background());
}
DynamicColor sheetBarTitle()
{
    return sheetChoice(secondarySelectedTintText(), text());
}
DynamicColor sheetBarText()
{
    return sheetChoice(secondarySelectedTintText(), text());
}
DynamicColor sheetBarSecondaryText()
{
    return sheetChoice(tertiarySelectedTintText(), tertiaryText());
}
DynamicColor sheetBarImage()
{
    return sheetChoice(secondarySelectedTintText(), applicationTint());
}
DynamicColor sheetBarSeparator()
{
    return sheetChoice(tertiarySelectedTintText(), separator());
}
DynamicColor sheetBarDecoration()
{
    return sheetChoice(quaternarySelectedTintText(), quaternaryText());
}

DynamicColor sheetBarHighlight()
{
    const QColor base = sheetBarTint().resolved();
    const QColor lighter = lighten(base);
    const QColor darker = darken(base);
    return reduceColors() ? dynamic(darker, lighter) : dynamic(lighter, darker);
}

bool sheetLightTinted()
{
    return !reduceColors();
}
bool sheetDarkTinted()
{
    return !reduceColors();
}

bool shouldIncreaseContrast(const Traits& traits)
{
    if (Settings::shared().defaults().value(Settings::appAppearanceIncreaseContrastKey).toBool())
        return true;
    return traits.increasedContrast;
}

bool isUsingApplicationTint()
{
    return tint().resolved() == applicationTint().resolved();
}

bool isUsingAlternateApplicationTint()
{
    return tint().resolved() == alternateApplicationTint().resolved();
}

bool isUsingAnyApplicationTint()
{
    return isUsingApplicationTint() || isUsingAlternateApplicationTint();
}

RGBA rgba(const QColor& color)
{
    if (!color.isValid())
        return {};
    const QColor converted = color.toRgb();
    return {converted.redF(), converted.greenF(), converted.blueF(), converted.alphaF()};
}

QColor lighten(const QColor& color)
{
    const RGBA c = rgba(color);
    return QColor::fromRgbF(float(c.red * 0.95 + 0.05), float(c.green * 0.95 + 0.05), float(c.blue * 0.95 + 0.05),
                            float(c.alpha));
}

QColor darken(const QColor& color)
{
    const RGBA c = rgba(color);
    return QColor::fromRgbF(float(c.red * 0.95), float(c.green * 0.95), float(c.blue * 0.95), float(c.alpha));
}

QColor lighten(const QColor& color, double factor)
{
    QColor result = color.toRgb();
    result.setAlphaF(float(result.alphaF() * factor));
    return result;
}

} // namespace Color

} // namespace pantry

#pragma once

#include "platform/ui/Traits.h"

#include <QColor>
#include <QPalette>
#include <functional>

class QWidget;

namespace pantry {

using platform::Traits;

// A colour that depends on the appearance: resolved against traits each time it is used.
class DynamicColor {
public:
    using Provider = std::function<QColor(const Traits&)>;

    DynamicColor() : DynamicColor(QColor()) { }
    DynamicColor(const QColor& fixed);
    DynamicColor(Qt::GlobalColor fixed) : DynamicColor(QColor(fixed)) { }
    explicit DynamicColor(Provider provider);

    QColor resolve(const Traits& traits) const;
    // Against the process's current appearance.
    QColor resolved() const;
    // Against the appearance and size classes of the widget's window.
    QColor resolved(const QWidget* widget) const;

private:
    Provider provider_;
};

// Gives a role of the widget's palette the colour, resolved for the widget now and again each
// time the appearance changes, for as long as the widget lives. A widget's own palette is not
// touched when the program's palette changes: a colour put there once would stay as it was.
void setPaletteColor(QWidget* widget, QPalette::ColorRole role, const DynamicColor& color);

// The palette of the screens. Every read builds the colour anew; settings that colours
// depend on are read when the colour is resolved (contrast, the window filling its screen) or
// when the property is read (reduce colours, compact layout), as the names below say.
namespace Color {

// The platform's standard colours.
DynamicColor systemYellow();
DynamicColor systemOrange();
DynamicColor systemBackground();
DynamicColor secondarySystemBackground();
DynamicColor tertiarySystemBackground();
DynamicColor systemGroupedBackground();
DynamicColor secondarySystemGroupedBackground();
DynamicColor separator();

DynamicColor applicationTint();
DynamicColor tint();
DynamicColor viewerTint();
DynamicColor alternateTint();
DynamicColor editorAmountTint();
DynamicColor sourceImage();
QColor lightTintColor();
DynamicColor darkTintColor();
DynamicColor alternateApplicationTint();

DynamicColor text();
DynamicColor secondaryText();
DynamicColor tertiaryText();
DynamicColor quaternaryText();
DynamicColor quinaryText();
DynamicColor senaryText();
DynamicColor sourceText();
DynamicColor sidebarText();
DynamicColor sourceTitle();
DynamicColor textWithoutOpacity();
DynamicColor editorUnitTint();

DynamicColor selectedTintText();
DynamicColor secondarySelectedTintText();
DynamicColor tertiarySelectedTintText();
DynamicColor quaternarySelectedTintText();
DynamicColor selectedTintTextWithoutOpacity();

// In a dark window of the program that fills its screen the backgrounds step one level up.
DynamicColor background();
DynamicColor secondaryBackground();
DynamicColor sourceBackground();
// As background() in the compact layout, else as secondaryBackground(); decided now.
DynamicColor dynamicListBackground();
DynamicColor sheetContextualAction();

// The pull-up sheet's bar: tinted, or plain when the user reduces colours (read now).
DynamicColor sheetBarTint();
DynamicColor sheetBarTitle();
DynamicColor sheetBarText();
DynamicColor sheetBarSecondaryText();
DynamicColor sheetBarImage();
DynamicColor sheetBarSeparator();
DynamicColor sheetBarDecoration();
DynamicColor sheetBarHighlight();
bool sheetLightTinted();
bool sheetDarkTinted();

// The user's increase-contrast setting, else the system's.
bool shouldIncreaseContrast(const Traits& traits);
bool isUsingApplicationTint();
bool isUsingAlternateApplicationTint();
bool isUsingAnyApplicationTint();

DynamicColor dynamic(const DynamicColor& light, const DynamicColor& dark);
DynamicColor tintBasedDynamic(const DynamicColor& light, const DynamicColor& dark);
DynamicColor provider(DynamicColor::Provider provider);

struct RGBA {
    double red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const RGBA&) const = default;
};
// Components on a 0-1 scale; four zeros for a colour that is not valid.
RGBA rgba(const QColor& color);
QColor lighten(const QColor& color);
QColor darken(const QColor& color);
// The colour with its alpha multiplied by the factor.
QColor lighten(const QColor& color, double factor);

// (red, green, blue) on 0-255 with an alpha.
QColor rgb(int red, int green, int blue, double alpha = 1.0);
QColor white(double alpha);
QColor black(double alpha);

} // namespace Color

} // namespace pantry

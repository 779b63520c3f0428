#pragma once

#include <QFont>
#include <QString>

namespace platform {

// The text styles of the screens, each a pixel size and weight at the default content size.
enum class TextStyle {
    largeTitle,
    title1,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption1,
    caption2
};
// The three type designs a user can choose from, and monospace for figures.
enum class FontDesign { default_, serif, rounded, monospaced };
// The named weights of the screens, lightest first.
enum class FontWeight { regular, medium, semibold, bold, heavy };

// Fonts by text style and design. Sizes are in device-independent pixels, like every other
// measure of the screens, and scale with the content size the user picked.
namespace FontTable {

struct Style {
    double size;
    FontWeight weight;
};

Style style(TextStyle textStyle);
QString family(FontDesign design);
QFont::Weight qtWeight(FontWeight weight);

// 1 is the default; the body style is 17 pixels at 1.
double contentSizeScale();
void setContentSizeScale(double scale);

// A font of the design, pixel size and weight.
QFont font(double pixelSize, FontWeight weight, FontDesign design);
// The font of a text style at the current content size.
QFont preferredFont(TextStyle textStyle, FontWeight weight, FontDesign design);

} // namespace FontTable

} // namespace platform

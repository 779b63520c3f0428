/*
 * Turns text styles, designs and weights into QFont objects through fixed lookups. preferredFont
 * multiplies a style's size by the shared content scale and passes it to font(), which picks the
 * family and rounds the size. The scale is read when a font is made, so fonts made earlier keep
 * their size after setContentSizeScale and have to be requested again.
 */
#include "platform/ui/FontTable.h"

#include <QtMath>
#include <atomic>

namespace platform::FontTable {

namespace {
std::atomic<double> scale{1.0};
}

Style style(TextStyle textStyle)
{
    switch (textStyle) {
    case TextStyle::largeTitle:
        return {34, FontWeight::regular};
    case TextStyle::title1:
        return {28, FontWeight::regular};
    case TextStyle::title2:
        return {22, FontWeight::regular};
    case TextStyle::title3:
        return {20, FontWeight::regular};
    case TextStyle::headline:
        return {17, FontWeight::semibold};
    case TextStyle::body:
        return {17, FontWeight::regular};
    case TextStyle::callout:
        return {16, FontWeight::regular};
    case TextStyle::subheadline:
        return {15, FontWeight::regular};
    case TextStyle::footnote:
        return {13, FontWeight::regular};
    case TextStyle::caption1:
        return {12, FontWeight::regular};
    case TextStyle::caption2:
        return {11, FontWeight::regular};
    }
    // Reached only by a value outside the enum, which gets the body style.
    return {17, FontWeight::regular};
}

// The families come from Debian's font packages that scripts/packages.txt names.
QString family(FontDesign design)
{
    switch (design) {
    case FontDesign::serif:
        return QStringLiteral("Noto Serif");
    case FontDesign::rounded:
        return QStringLiteral("Quicksand");
    case FontDesign::monospaced:
        return QStringLiteral("Noto Sans Mono");
    case FontDesign::default_:
        break;
    }
    return QStringLiteral("Noto Sans");
}

QFont::Weight qtWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::regular:
        return QFont::Normal;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    case FontWeight::heavy:
        // Heavy sits between bold and black, as the system's own weight scale has it.
        return QFont::ExtraBold;
    }
    return QFont::Normal;
}

double contentSizeScale()
{
    return scale.load();
}

void setContentSizeScale(double value)
{
    // Zero, negative and NaN values fail the comparison and fall back to the default scale.
    scale.store(value > 0 ? value : 1.0);
}

QFont font(double pixelSize, FontWeight weight, FontDesign design)
{
    QFont result(family(design));
    // QFont needs a whole pixel size above zero: body at scale 1.15 is 19.55 and becomes 20, and
    // tiny sizes stop at 1.
    result.setPixelSize(qMax(1, qRound(pixelSize)));
    result.setWeight(qtWeight(weight));
    // The hint steers Qt's choice of a substitute when the named family is not installed.
    if (design == FontDesign::monospaced)
        result.setStyleHint(QFont::Monospace);
    else if (design == FontDesign::serif)
        result.setStyleHint(QFont::Serif);
    else
        result.setStyleHint(QFont::SansSerif);
    return result;
}

QFont preferredFont(TextStyle textStyle, FontWeight weight, FontDesign design)
{
    // Only the style's size is used here; the weight is the caller's, so headline comes out
    // semibold only if that is passed in.
    return font(style(textStyle).size * contentSizeScale(), weight, design);
}

} // namespace platform::FontTable

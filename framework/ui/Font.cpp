/*
 * Supplies the fonts of the interface as plain QFont values. preferredFont and systemFont ask the
 * platform's font table for a size, weight and design, while the helpers from having to smallCaps
 * return a changed copy of a font they are given. The bar and cell fonts read the design setting
 * at each call, so a font already handed out does not follow a change; dynamic is the way to learn
 * of one and ask again. damped is separate arithmetic on distances.
 */
#include "framework/ui/Font.h"

#include "framework/model/Settings.h"
#include "framework/ui/Localized.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QtMath>

namespace pantry {

namespace Font {

UIFontDescriptorSystemDesign nimo()
{
    return Settings::shared().appAppearanceFontStyle();
}

const QList<UIFontDescriptorSystemDesign>& all()
{
    // The monospaced design is left out of the choices, although platformDesign maps it and mono
    // uses it.
    static const QList<UIFontDescriptorSystemDesign> designs = {UIFontDescriptorSystemDesign::serif,
                                                                UIFontDescriptorSystemDesign::rounded,
                                                                UIFontDescriptorSystemDesign::default_};
    return designs;
}

QString localizedName(UIFontDescriptorSystemDesign design)
{
    return localized::text(QStringLiteral(".FontStyle.") + settingsValue(design));
}

platform::FontDesign platformDesign(UIFontDescriptorSystemDesign design)
{
    switch (design) {
    case UIFontDescriptorSystemDesign::serif:
        return platform::FontDesign::serif;
    case UIFontDescriptorSystemDesign::rounded:
        return platform::FontDesign::rounded;
    case UIFontDescriptorSystemDesign::monospaced:
        return platform::FontDesign::monospaced;
    case UIFontDescriptorSystemDesign::default_:
        break;
    }
    return platform::FontDesign::default_;
}

QFont having(const QFont& font, std::optional<FontWeight> weight, std::optional<UIFontDescriptorSystemDesign> design)
{
    QFont result = font;
    if (design) {
        // The size of 1 has no effect on the result: this font only lends its family and style
        // hint, and the copy keeps its own size.
        const QFont designed = platform::FontTable::font(1, FontWeight::regular, platformDesign(*design));
        result.setFamilies(designed.families());
        result.setFamily(designed.family());
        result.setStyleHint(designed.styleHint());
    }
    if (weight) {
        // A weight stands alone: the slant and width of the font it came from go with it.
        result.setWeight(platform::FontTable::qtWeight(*weight));
        result.setItalic(false);
        result.setStretch(QFont::Unstretched);
    }
    return result;
}

QFont italic(const QFont& font)
{
    QFont result = font;
    result.setWeight(QFont::Normal);
    result.setItalic(true);
    return result;
}

QFont compact(const QFont& font)
{
    QFont result = font;
    result.setWeight(QFont::Normal);
    result.setItalic(false);
    result.setStretch(QFont::Condensed);
    return result;
}

QFont mono(const QFont& font)
{
    QFont result = having(font, FontWeight::regular, UIFontDescriptorSystemDesign::monospaced);
    result.setItalic(false);
    return result;
}

QFont upperCaseSmallCaps(const QFont& font)
{
    // Qt offers small capitals for lower-case letters only; capitals shown as small capitals
    // come closest through the same setting.
    QFont result = font;
    result.setCapitalization(QFont::SmallCaps);
    return result;
}

QFont lowerCaseSmallCaps(const QFont& font)
{
    QFont result = font;
    result.setCapitalization(QFont::SmallCaps);
    return result;
}

QFont smallCaps(const QFont& font)
{
    QFont result = font;
    // This changes how the text is drawn, not the string. A 20 pixel font comes back at 16 pixels,
    // and a 10 point font at 8 points.
    result.setCapitalization(QFont::AllUppercase);
    // Capitals at the height of small capitals, whether the font was sized in pixels or points.
    if (font.pixelSize() > 0)
        result.setPixelSize(qMax(1, qRound(font.pixelSize() * 0.8)));
    else
        result.setPointSizeF(qMax(1.0, font.pointSizeF() * 0.8));
    return result;
}

QFont preferredFont(TextStyle style, FontWeight weight, UIFontDescriptorSystemDesign design)
{
    return platform::FontTable::preferredFont(style, weight, platformDesign(design));
}

QFont systemFont(double size, FontWeight weight, UIFontDescriptorSystemDesign design)
{
    return platform::FontTable::font(size, weight, platformDesign(design));
}

double height(double ascender, double descender)
{
    // The descender may be signed either way: 15 with -4 or with 4 gives 19.
    return ascender + qAbs(descender);
}

double preferredHeight(double ascender, double descender)
{
    // Taking off a billionth first keeps rounding noise from adding a pixel: 20.0000000001 gives
    // 20, while 20.2 gives 21.
    return std::ceil(height(ascender, descender) - 1e-9);
}

double height(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return height(metrics.ascent(), metrics.descent());
}

double preferredHeight(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return preferredHeight(metrics.ascent(), metrics.descent());
}

double preferredMaxWidth(const QFont& font)
{
    // QFontInfo reports pixels for a font sized in points too, where QFont::pixelSize() would be
    // -1.
    return QFontInfo(font).pixelSize() * 35.0;
}

double defaultPreferredMaxWidth()
{
    return preferredMaxWidth(preferredFont(TextStyle::body));
}

QFont cellTitleFont()
{
    return preferredFont(TextStyle::body, FontWeight::semibold, nimo());
}

QFont navigationBarLargeTitle()
{
    return preferredFont(TextStyle::largeTitle, FontWeight::heavy, nimo());
}

QFont navigationBarTitle()
{
    return systemFont(17, FontWeight::bold, nimo());
}

void dynamic(const QObject* observer, bool changesOnly, std::function<void()> handler)
{
    Settings::shared().add(observer, Settings::appAppearanceFontStyleKey, handler);
    // The handler runs here before dynamic returns, so whatever it uses has to be set up by then.
    if (!changesOnly && handler)
        handler();
}

} // namespace Font

double damped(double x, double range, double constant)
{
    if (range == 0)
        return x;
    const double k = qAbs(x) * constant;
    if (k + range == 0)
        return 0;
    const double sign = x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
    // For x = -100, a range of 50 and a constant of 0.5, k is 50 and the result is -(50 * 50) /
    // 100 = -25. With a positive range the result nears ±range as x grows.
    return sign * (k * range) / (k + range);
}

} // namespace pantry

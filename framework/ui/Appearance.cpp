/*
 * Turns the stored appearance settings into what the screens and Qt's own widgets show. One call
 * at startup registers the settings observers and hands over the palette maker. After that a
 * changed setting reaches the shared appearance state, either as a new dark or light override or
 * as a refresh. The palette maker resolves the kit's colours for the traits it is given and
 * flattens the translucent text colours, so a palette fits one appearance only. The conversions
 * between stored values and enums fall back instead of failing.
 */
#include "framework/ui/Appearance.h"

#include "framework/model/Settings.h"
#include "framework/ui/Color.h"
#include "platform/ui/FieldStyle.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QObject>
#include <QPalette>

namespace pantry {

// A missing value compares unequal to both names, so it needs no check of its own. The match is
// exact: "Rounded" gives serif.
UIFontDescriptorSystemDesign systemDesignFromSettingsValue(const std::optional<QString>& value)
{
    if (value == QStringLiteral("rounded"))
        return UIFontDescriptorSystemDesign::rounded;
    if (value == QStringLiteral("sans-serif"))
        return UIFontDescriptorSystemDesign::default_;
    return UIFontDescriptorSystemDesign::serif;
}

QString settingsValue(UIFontDescriptorSystemDesign design)
{
    switch (design) {
    case UIFontDescriptorSystemDesign::rounded:
        return QStringLiteral("rounded");
    case UIFontDescriptorSystemDesign::default_:
        return QStringLiteral("sans-serif");
    // The monospaced design ends here too, so it does not survive a round trip: it is stored as
    // "serif" and read back as serif.
    default:
        return QStringLiteral("serif");
    }
}

namespace Appearance {

std::optional<ThumbnailPosition> thumbnailPosition(qint64 rawValue)
{
    // Checked before the cast, which would accept any number: 2 gives right, while 3 and -1 give
    // nothing.
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return ThumbnailPosition(rawValue);
}

bool isOnPad()
{
    return false;
}

// Hands out a reference to one shared flag, so what the writer assigns is what later callers read;
// false until then.
bool& prefersCompactAppearance()
{
    static bool compact = false;
    return compact;
}

QObject* fontChangeOwner()
{
    static QObject* owner = new QObject;
    return owner;
}

namespace {

// Blends a translucent colour onto its base by the colour's alpha and returns an opaque one. White
// at alpha 0.6 over black gives 0.6 in each channel. The base's own alpha is ignored, so it should
// be opaque.
QColor over(const QColor& color, const QColor& base)
{
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + base.redF() * (1 - a)),
                            float(color.greenF() * a + base.greenF() * (1 - a)),
                            float(color.blueF() * a + base.blueF() * (1 - a)));
}

// Qt's own widgets (dialogs, fields, scroll bars) drawn in the kit's colours.
QPalette paletteFor(const Traits& traits)
{
    const QColor background = Color::background().resolve(traits);
    const QColor secondary = Color::secondaryBackground().resolve(traits);
    const QColor text = over(Color::text().resolve(traits), background);
    const QColor tint = Color::applicationTint().resolve(traits);
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::AlternateBase, secondary);
        palette.setColor(group, QPalette::Button, secondary);
        palette.setColor(group, QPalette::ToolTipBase, secondary);
        palette.setColor(group, QPalette::Highlight, tint);
        // Selected text lies on the highlight, so it is blended with the tint and not with the
        // background.
        palette.setColor(group, QPalette::HighlightedText, over(Color::selectedTintText().resolve(traits), tint));
        palette.setColor(group, QPalette::Link, tint);
        palette.setColor(group, QPalette::PlaceholderText, over(Color::tertiaryText().resolve(traits), background));
        palette.setColor(group, QPalette::Light, over(Color::quinaryText().resolve(traits), background));
        palette.setColor(group, QPalette::Midlight, over(Color::quaternaryText().resolve(traits), background));
        palette.setColor(group, QPalette::Mid, over(Color::tertiaryText().resolve(traits), background));
        palette.setColor(group, QPalette::Dark, over(Color::secondaryText().resolve(traits), background));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        // The disabled group differs from the other two only in this text colour.
        const QColor shown =
            group == QPalette::Disabled ? over(Color::tertiaryText().resolve(traits), background) : text;
        palette.setColor(group, QPalette::WindowText, shown);
        palette.setColor(group, QPalette::Text, shown);
        palette.setColor(group, QPalette::ButtonText, shown);
        palette.setColor(group, QPalette::ToolTipText, shown);
        palette.setColor(group, QPalette::BrightText, Color::textWithoutOpacity().resolve(traits));
    }
    return palette;
}

std::optional<bool> darkOverride()
{
    const Settings& settings = Settings::shared();
    // Dark wins when both settings are on; with neither, no value leaves the choice open.
    if (settings.prefersDarkAppearance())
        return true;
    if (settings.prefersLightAppearance())
        return false;
    return std::nullopt;
}

} // namespace

void setup()
{
    platform::Symbols::setup();
    auto& state = platform::AppearanceState::shared();
    Settings& settings = Settings::shared();
    QObject* owner = fontChangeOwner();
    settings.add(owner, Settings::appAppearanceKey,
                 [] { platform::AppearanceState::shared().setDarkOverride(darkOverride()); });
    // These settings do not change the dark or light choice, so a refresh is enough and the
    // override stays as it is.
    for (const QString& key : {Settings::appAppearanceIncreaseContrastKey, Settings::appAppearanceReduceColorsKey,
                               Settings::appAppearanceFontStyleKey})
        settings.add(owner, key, [] { platform::AppearanceState::shared().refresh(); });
    // Applies the choice already stored, without waiting for the setting to change.
    state.setDarkOverride(darkOverride());
    platform::FieldStyle::install();
    state.setPaletteMaker(paletteFor);
}

} // namespace Appearance

} // namespace pantry

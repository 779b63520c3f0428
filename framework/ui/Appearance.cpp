#include "framework/ui/Appearance.h"

namespace pantry {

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
    default:
        return QStringLiteral("serif");
    }
}

namespace Appearance {

std::optional<ThumbnailPosition> thumbnailPosition(qint64 rawValue)
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return ThumbnailPosition(rawValue);
}

} // namespace Appearance

} // namespace pantry

#pragma once

#include <QString>
#include <optional>

namespace pantry {

// The system font designs a setting can choose.
enum class UIFontDescriptorSystemDesign { default_, rounded, serif, monospaced };

// "rounded" and "sans-serif" name their designs; any other text, or none, means serif.
UIFontDescriptorSystemDesign systemDesignFromSettingsValue(const std::optional<QString>& value);
// "rounded", "sans-serif" for the default design, "serif" for every other design.
QString settingsValue(UIFontDescriptorSystemDesign design);

namespace Appearance {

// Where recipe lists show their thumbnails.
enum class ThumbnailPosition { none = 0, left = 1, right = 2 };

std::optional<ThumbnailPosition> thumbnailPosition(qint64 rawValue);

} // namespace Appearance

} // namespace pantry

#pragma once

#include <QString>

class QObject;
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

// The device is a tablet; a desktop never is.
bool isOnPad();
// The app shows its compact layout (tab bar with pull-up sheet); the root screen writes it.
bool& prefersCompactAppearance();
// Stands for the appearance as an observer of settings; lives for the whole process.
QObject* fontChangeOwner();
// Installs the look of the screens once, as the app starts: symbols, the palette of Qt's own
// widgets built from the kit's colours, and observers that re-resolve colours and fonts when
// the appearance settings or the desktop palette change.
void setup();

} // namespace Appearance

} // namespace pantry

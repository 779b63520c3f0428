#pragma once

#include "framework/ui/Appearance.h"
#include "platform/ui/FontTable.h"

#include <QFont>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace pantry {

using platform::FontWeight;
using platform::TextStyle;

// The fonts of the screens: text styles in one of the three designs the user picks in the
// font-style setting, and the named fonts of bars and list cells. Every named font is built
// anew from the setting at the moment it is asked for.
namespace Font {

// The design the font-style setting chooses, read every time.
UIFontDescriptorSystemDesign nimo();
// The three choices in the order serif, rounded, default.
const QList<UIFontDescriptorSystemDesign>& all();
// The localized name of a design: the text of ".FontStyle." and its settings value.
QString localizedName(UIFontDescriptorSystemDesign design);

platform::FontDesign platformDesign(UIFontDescriptorSystemDesign design);

// Keeps the font's size; an absent weight or design leaves that part alone. A weight given
// replaces italic and condensed as well.
QFont having(const QFont& font, std::optional<FontWeight> weight, std::optional<UIFontDescriptorSystemDesign> design);
// Italic alone: the weight goes back to regular.
QFont italic(const QFont& font);
QFont compact(const QFont& font);
QFont mono(const QFont& font);
QFont upperCaseSmallCaps(const QFont& font);
QFont lowerCaseSmallCaps(const QFont& font);
QFont smallCaps(const QFont& font);

QFont preferredFont(TextStyle style, FontWeight weight = FontWeight::regular,
                    UIFontDescriptorSystemDesign design = UIFontDescriptorSystemDesign::default_);
QFont systemFont(double size, FontWeight weight = FontWeight::regular,
                 UIFontDescriptorSystemDesign design = UIFontDescriptorSystemDesign::default_);

double height(const QFont& font);
double preferredHeight(const QFont& font);
// Ascender plus the depth of the descender, and the same rounded up to whole pixels.
double height(double ascender, double descender);
double preferredHeight(double ascender, double descender);
// A readable line: 35 times the font size.
double preferredMaxWidth(const QFont& font);
double defaultPreferredMaxWidth();

QFont cellTitleFont();
QFont navigationBarLargeTitle();
QFont navigationBarTitle();

// Calls the handler after each change of the font-style setting for as long as the observer
// lives, and once at once unless changesOnly.
void dynamic(const QObject* observer, bool changesOnly, std::function<void()> handler);

} // namespace Font

// A rubber-band damping of a distance: about x times c when small, never past ±range.
double damped(double x, double range, double constant);

} // namespace pantry

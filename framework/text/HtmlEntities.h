#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <string_view>

namespace pantry::String {

// The named character references by bare name ("amp", "nbsp"), each one code point.
const QHash<QString, char32_t>& namedCharacterReferences();
// The code point of one named reference by its bare name in ASCII ("nbsp"); none when the
// table has no such name. Case matters, as in HTML ("AMP" and "amp" both exist, "Nbsp" not).
std::optional<char32_t> namedCharacterReference(std::string_view name);

// The text with every character reference that ends in ";" decoded; others stay as written.
QString decodingEntities(const QString& text);
// The character for one reference ("&amp;", "&#233;", "&#xE9;"), else the input unchanged.
// Numeric references to no character (0, surrogates, beyond U+10FFFF) give U+FFFD.
QString decoded(QStringView reference);

} // namespace pantry::String

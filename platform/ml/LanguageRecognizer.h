#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// Tells which of a few given languages a text is written in.
namespace LanguageRecognizer {

// The most likely of the allowed language codes for the text; none when the text gives no
// clue or looks like none of them.
std::optional<QString> dominantLanguage(const QString& text, const QStringList& allowed);

} // namespace LanguageRecognizer

} // namespace platform

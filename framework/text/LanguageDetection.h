#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace pantry::String {

// The languages the system carries words and models for, in order.
const QStringList& knownLanguages();

// The most frequent language among the sentences of a text, else the interface language.
QString language(const QString& text);
// The language of a recipe's texts: instructions, ingredients and description joined by
// line feeds (absent texts count as empty).
QString language(const std::optional<QString>& instructions, const std::optional<QString>& ingredients,
                 const std::optional<QString>& text);
// The code itself when it is one of the known languages, else the interface language.
QString knownLanguage(const QString& code);
// The user-interface language of the running program, "en" when there is none.
QString currentLanguage();
// Every word in its dictionary form, joined by single blanks.
QString lemmatized(const QString& text, const QString& language);

} // namespace pantry::String

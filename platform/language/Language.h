#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace platform {

// Natural-language services: a best-language guess (cld2), sentence ranges (ICU) and word
// lemmas (Snowball stems, the nearest Linux has to a lemmatizer). Positions are UTF-16
// indices into the text.
namespace Language {

// The most likely language of a text as a code ("en", "de", "zh-Hans"); nothing when the text
// gives no clue (no letters, or nothing the recogniser knows).
std::optional<QString> bestLanguage(const QString& text);

struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const TextRange&) const = default;
};

// The sentences of a text, each with its trailing blanks, in order.
QList<TextRange> sentenceRanges(const QString& text);

struct WordToken {
    TextRange range;
    // Absent for blanks, punctuation, numbers and words of a language without a stemmer.
    std::optional<QString> lemma;
};

// Every word-break token of the text, blanks and punctuation included, with the lemma of
// each word in the given language (a code such as "en").
QList<WordToken> lemmaTokens(const QString& text, const QString& language);

} // namespace Language

} // namespace platform

/*
 * Guesses the language of a text by letting its sentences vote, and reduces words to their lemmas.
 * The text is cut into pieces, the platform names a language for each, and the one named most
 * often wins. Where the text gives no answer, currentLanguage supplies one from the app's
 * languages and the user's preferences.
 */
#include "framework/text/LanguageDetection.h"

#include "framework/text/CharacterSet.h"
#include "framework/text/PlainKitScanner.h"
#include "framework/text/StringHelpers.h"
#include "platform/bundle/Bundle.h"
#include "platform/language/Language.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace pantry::String {

namespace {
// A single short sentence says too little about its language to be judged.
constexpr qsizetype kShortestJudgedText = 30;

QList<QStringView> sentencePieces(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    // The index runs one past the last character so that the final piece is closed too. "a.b"
    // gives "a" and "b", "a." gives "a" and an empty piece, and empty text gives one empty piece.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.' || CharacterSet::newlines().contains(text[i].unicode())) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}
} // namespace

const QStringList& knownLanguages()
{
    static const QStringList languages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("it"),
                                          QStringLiteral("fr")};
    return languages;
}

QString language(const QString& text)
{
    const QList<QStringView> pieces = sentencePieces(text);
    if (pieces.size() == 1 && characterCount(text) <= kShortestJudgedText)
        return currentLanguage();
    // Counts in the order languages were first met, so that ties go to the earliest.
    std::vector<std::pair<QString, int>> counts;
    // Each piece has one vote whatever its length; empty pieces and those without a guess have
    // none.
    for (QStringView piece : pieces) {
        if (piece.isEmpty())
            continue;
        const auto guess = platform::Language::bestLanguage(piece.toString());
        if (!guess)
            continue;
        auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == *guess; });
        if (found == counts.end())
            counts.emplace_back(*guess, 1);
        else
            ++found->second;
    }
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // With no votes the search returns the end, which must be ruled out before the count is read.
    if (best != counts.end() && best->second > 0.7)
        return best->first;
    return currentLanguage();
}

QString language(const std::optional<QString>& instructions, const std::optional<QString>& ingredients,
                 const std::optional<QString>& text)
{
    // The line breaks keep the last sentence of one field from merging with the first of the next.
    return language(instructions.value_or(QString()) + u'\n' + ingredients.value_or(QString()) + u'\n' +
                    text.value_or(QString()));
}

QString knownLanguage(const QString& code)
{
    // The match is exact, so "en-US" isn't taken for "en". The fallback may itself be outside the
    // known list.
    return knownLanguages().contains(code) ? code : currentLanguage();
}

QString currentLanguage()
{
    const QStringList available = platform::Bundle::main().languages();
    if (available.isEmpty())
        return QStringLiteral("en");
    // The user's order decides, not the app's: with "en" and "de" available and "fr", "de", "en"
    // preferred, the answer is "de".
    for (const QString& preferred : platform::Bundle::preferredLanguages()) {
        if (available.contains(preferred))
            return preferred;
    }
    return available.first();
}

QString lemmatized(const QString& text, const QString& language)
{
    QStringList words;
    for (const auto& token : platform::Language::lemmaTokens(text, language)) {
        if (token.lemma) {
            words << trimmed(*token.lemma);
            continue;
        }
        // A token without a lemma keeps its written form, cut from the text by its range. Tokens
        // of white space alone come out empty and are dropped.
        const QString word = trimmed(QStringView(text).mid(token.range.location, token.range.length));
        if (!word.isEmpty())
            words << word;
    }
    return words.join(u' ');
}

} // namespace pantry::String

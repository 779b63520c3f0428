/*
 * Guesses a text's language and cuts texts into sentences or stemmed words. The two cutting
 * functions work alike: they wrap the QString in an ICU string without copying it, set a
 * root-locale break iterator on that and turn each pair of neighbouring boundaries into a range.
 * The ranges therefore join without gaps and count in the QString's own UTF-16 units. No state is
 * kept between calls, and a failure gives an empty result rather than an error.
 */
#include "platform/language/Language.h"

#include <cld2/public/compact_lang_det.h>
#include <libstemmer.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>

namespace CLD2 {
// Declared in cld2's internal headers, exported by the library.
const char* LanguageCode(Language lang);
} // namespace CLD2

namespace platform::Language {

namespace {
// Gives Chinese codes a script: zh becomes zh-Hans and zh-TW becomes zh-Hant. Other codes pass
// through unchanged.
QString normalizedCode(const char* code)
{
    const QString value = QString::fromLatin1(code);
    if (value == u"zh")
        return QStringLiteral("zh-Hans");
    if (value == u"zh-TW" || value == u"zh-Hant")
        return QStringLiteral("zh-Hant");
    return value;
}

// The iterator reads the given string in place, so that string must stay alive and unchanged while
// the iterator is in use. Null when ICU cannot make one.
std::unique_ptr<icu::BreakIterator> breakIterator(bool words, const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
              : icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator)
        return nullptr;
    iterator->setText(text);
    return iterator;
}

icu::UnicodeString unicode(const QString& text)
{
    // Read-only alias: the QString outlives every iterator made over it here.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

struct StemmerDeleter {
    void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};
} // namespace

std::optional<QString> bestLanguage(const QString& text)
{
    // The recogniser counts letter sequences as they are spelt composed: an accent written as a
    // combining mark after its letter would make other words of them.
    const QByteArray utf8 = text.normalized(QString::NormalizationForm_C).toUtf8();
    // The recogniser takes the length as an int; a larger size would be cut by the cast below.
    if (utf8.size() > std::numeric_limits<int>::max())
        return std::nullopt;
    // The recogniser answers English for text without letters; its scores tell the two apart.
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language language = CLD2::DetectLanguageSummary(utf8.constData(), int(utf8.size()), true, languages,
                                                                percents, &textBytes, &reliable);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE || percents[0] == 0)
        return std::nullopt;
    return normalizedCode(CLD2::LanguageCode(language));
}

// Each boundary ends one sentence and starts the next: "Hi. Bye." has boundaries at 0, 4 and 8,
// which give {0, 4} and {4, 4}. An empty text has no boundary after the first and gives an empty
// list.
QList<TextRange> sentenceRanges(const QString& text)
{
    QList<TextRange> ranges;
    if (text.size() > std::numeric_limits<int32_t>::max())
        return ranges;
    const icu::UnicodeString source = unicode(text);
    auto iterator = breakIterator(false, source);
    if (!iterator)
        return ranges;
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        ranges.append({start, end - start});
        start = end;
    }
    return ranges;
}

// For "Cats ran" in "en" the tokens are {0, 4} with the lemma "cat", {4, 1} without one and {5, 3}
// with "ran".
QList<WordToken> lemmaTokens(const QString& text, const QString& language)
{
    QList<WordToken> tokens;
    if (text.size() > std::numeric_limits<int32_t>::max())
        return tokens;
    const icu::UnicodeString source = unicode(text);
    auto iterator = breakIterator(true, source);
    if (!iterator)
        return tokens;
    // Stemmers are found by the bare language code, so en-GB asks for en. For an unknown language
    // the stemmer is null and the tokens still come, without lemmas.
    const QByteArray code = language.section(u'-', 0, 0).toLower().toLatin1();
    std::unique_ptr<sb_stemmer, StemmerDeleter> stemmer(sb_stemmer_new(code.constData(), "UTF_8"));
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        WordToken token{{start, end - start}, std::nullopt};
        const int32_t status = iterator->getRuleStatus();
        // Blanks, punctuation and numbers have statuses below this range; letters, kana and
        // ideographs fill it.
        if (stemmer && status >= UBRK_WORD_LETTER && status < UBRK_WORD_IDEO_LIMIT) {
            // The stemmer's rules spell their accents composed.
            const QByteArray word =
                text.mid(start, end - start).normalized(QString::NormalizationForm_C).toLower().toUtf8();
            // The stem lies in the stemmer's own buffer, which the next word overwrites, so it is
            // copied at once. The length asked for below is that of the latest stem.
            const sb_symbol* stem =
                sb_stemmer_stem(stemmer.get(), reinterpret_cast<const sb_symbol*>(word.constData()), int(word.size()));
            if (stem)
                token.lemma = QString::fromUtf8(reinterpret_cast<const char*>(stem), sb_stemmer_length(stemmer.get()));
        }
        tokens.append(token);
        start = end;
    }
    return tokens;
}

} // namespace platform::Language

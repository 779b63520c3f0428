#include "framework/textviews/Hyphenator.h"

#include "platform/bundle/Bundle.h"
#include "platform/language/Language.h"
#include "platform/log/Categories.h"

#include <QFile>
#include <QThreadPool>
#include <algorithm>
#include <hyphen.h>
#include <map>
#include <memory>
#include <vector>

namespace pantry {

namespace {

// Shorter words are never broken; longer ones are not words a reader would want split.
constexpr qsizetype kShortestWord = 5;
constexpr qsizetype kLongestWord = 64;
constexpr qsizetype kCacheLimit = 50000;

QString patternFile(const QString& language)
{
    static const QHash<QString, QString> files = {
        {QStringLiteral("en"), QStringLiteral("hyph_en_US.dic")},
        {QStringLiteral("de"), QStringLiteral("hyph_de_DE.dic")},
        {QStringLiteral("fr"), QStringLiteral("hyph_fr.dic")},
        {QStringLiteral("it"), QStringLiteral("hyph_it_IT.dic")},
    };
    const QString file = files.value(language);
    return file.isEmpty() ? QString() : QStringLiteral("/usr/share/hyphen/") + file;
}

// Whether the unit at a position belongs to a word: letters and the marks on them, and both
// halves of a letter outside the basic plane.
bool isWordUnit(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(c, text[i + 1]));
    if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(text[i - 1], c));
    return c.isLetter() || c.isMark();
}

} // namespace

std::optional<QString> Hyphenator::languageOf(QStringView text)
{
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
        return std::nullopt;
    const auto written = platform::Language::bestLanguage(text.toString());
    if (written && !patternFile(*written).isEmpty())
        return written;
    const QStringList preferred = platform::Bundle::preferredLanguages();
    return preferred.isEmpty() ? QStringLiteral("en") : preferred.first().section(u'-', 0, 0);
}

const Hyphenator* Hyphenator::forLanguage(const QString& language)
{
    // A language without an entry was never asked for; one whose entry is null is loading or
    // has no patterns.
    static std::map<QString, std::unique_ptr<Hyphenator>> loaded;
    const auto found = loaded.find(language);
    if (found != loaded.end())
        return found->second.get();
    loaded.emplace(language, nullptr);
    const QString path = patternFile(language);
    if (path.isEmpty() || !QFile::exists(path))
        return nullptr;
    // Made here, on the main thread, so that what the loader posts to it runs there.
    HyphenationPatterns* patterns = &HyphenationPatterns::shared();
    QThreadPool::globalInstance()->start([language, path, patterns] {
        HyphenDict* dictionary = hnj_hyphen_load(QFile::encodeName(path).constData());
        QMetaObject::invokeMethod(
            patterns,
            [language, path, dictionary, patterns] {
                if (dictionary)
                    loaded[language].reset(new Hyphenator(dictionary, dictionary->utf8 != 0));
                else
                    qCWarning(lcText) << "could not read the hyphenation patterns" << path;
                emit patterns->loaded(language);
            },
            Qt::QueuedConnection);
    });
    return nullptr;
}

HyphenationPatterns& HyphenationPatterns::shared()
{
    static HyphenationPatterns patterns;
    return patterns;
}

Hyphenator::Hyphenator(HyphenDict* dictionary, bool utf8) : dictionary_(dictionary), utf8_(utf8)
{
}

Hyphenator::~Hyphenator()
{
    hnj_hyphen_free(dictionary_);
}

QList<qsizetype> Hyphenator::points(QStringView word) const
{
    if (word.size() < kShortestWord || word.size() > kLongestWord)
        return {};
    const QString key = word.toString();
    const auto found = cache_.constFind(key);
    if (found != cache_.constEnd())
        return *found;
    if (cache_.size() > kCacheLimit)
        cache_.clear();
    QList<qsizetype> result = compute(word);
    cache_.insert(key, result);
    return result;
}

QList<qsizetype> Hyphenator::textPoints(QStringView text) const
{
    QList<qsizetype> result;
    for (qsizetype i = 0; i < text.size();) {
        if (!isWordUnit(text, i)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && isWordUnit(text, end))
            ++end;
        for (const qsizetype point : points(text.mid(i, end - i)))
            result.append(i + point);
        i = end;
    }
    return result;
}

QList<qsizetype> Hyphenator::compute(QStringView word) const
{
    // The patterns are written in lower case; lower-casing unit by unit keeps positions.
    QString lower(word.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < word.size(); ++i)
        lower[i] = word[i].toLower();

    // The encoded word, and for every character the patterns count the UTF-16 position it
    // starts at: a byte of an 8-bit pattern file, a code point of a UTF-8 one, whose break
    // points libhyphen gives per code point rather than per byte.
    QByteArray bytes;
    std::vector<qsizetype> starts;
    if (utf8_) {
        for (qsizetype i = 0; i < lower.size(); ++i) {
            const bool pair = lower[i].isHighSurrogate() && i + 1 < lower.size() && lower[i + 1].isLowSurrogate();
            if (lower[i].isSurrogate() && !pair)
                return {};
            bytes += QStringView(lower).mid(i, pair ? 2 : 1).toUtf8();
            starts.push_back(i);
            i += pair ? 1 : 0;
        }
    } else {
        for (qsizetype i = 0; i < lower.size(); ++i) {
            if (lower[i].unicode() > 0xff)
                return {};
            bytes += char(lower[i].unicode());
            starts.push_back(i);
        }
    }

    std::vector<char> hyphens(bytes.size() + 5, 0);
    char** replacements = nullptr;
    int* positions = nullptr;
    int* cuts = nullptr;
    const int failed = hnj_hyphen_hyphenate2(dictionary_, bytes.constData(), int(bytes.size()), hyphens.data(), nullptr,
                                             &replacements, &positions, &cuts);
    // An odd value after a character allows a break after it. Breaks keep two characters on
    // the left and three on the right, whatever the patterns allow, and breaks that would
    // respell the word are left out: only a hyphen can be shown.
    QList<qsizetype> result;
    const qsizetype characters = qsizetype(starts.size());
    for (qsizetype k = 0; !failed && k + 1 < characters; ++k) {
        if ((hyphens[k] & 1) == 0 || (replacements && replacements[k]))
            continue;
        const qsizetype position = starts[k + 1];
        if (position >= 2 && word.size() - position >= 3 && !word[position].isMark())
            result.append(position);
    }
    if (replacements) {
        for (qsizetype k = 0; k < characters; ++k)
            free(replacements[k]);
        free(replacements);
    }
    free(positions);
    free(cuts);
    return result;
}

QList<qsizetype> linePoints(QStringView text, const QList<qsizetype>& syllables, qreal room,
                            const std::function<qreal(qsizetype from, qsizetype to)>& width)
{
    constexpr qsizetype fewestBefore = 2;
    constexpr qsizetype fewestAfter = 3;
    QList<qsizetype> points;
    auto syllable = syllables.cbegin();
    for (qsizetype start = 0; start < text.size();) {
        if (!text.at(start).isLetterOrNumber()) {
            ++start;
            continue;
        }
        qsizetype end = start + 1;
        while (end < text.size() && text.at(end).isLetterOrNumber())
            ++end;
        QList<qsizetype> bounds = {start};
        for (; syllable != syllables.cend() && *syllable < end; ++syllable)
            if (*syllable > start)
                bounds.append(*syllable);
        bounds.append(end);
        for (qsizetype k = 0; k + 1 < bounds.size(); ++k) {
            if (k > 0)
                points.append(bounds[k]);
            if (room <= 0 || width(bounds[k], bounds[k + 1]) < room)
                continue;
            for (qsizetype p = std::max(bounds[k] + 1, start + fewestBefore);
                 p < bounds[k + 1] && end - p >= fewestAfter; ++p)
                points.append(p);
        }
        start = end;
    }
    return points;
}

} // namespace pantry

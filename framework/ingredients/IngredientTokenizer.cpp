/*
 * Rewrites an ingredient line as a string with one token per UTF-16 unit, telling digits,
 * fractions, units, separators, fillers and name letters apart. Words are found and classed first,
 * through tables that are built once and shared; unit phrases are then searched in the line itself
 * and take the place of unit words they overlap. A pass over the characters writes the base
 * tokens, and the classed words are laid over them in a fixed order. Lines of simple characters
 * are walked unit by unit, others through grapheme and word boundaries.
 */
#include "framework/ingredients/IngredientTokenizer.h"

#include "framework/ingredients/Unit.h"
#include "framework/text/StringHelpers.h"

#include <QTextBoundaryFinder>
#include <QVarLengthArray>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>

#include <bitset>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pantry::String {

namespace {

using namespace IngredientParserTokenType;

// A half-open range of UTF-16 offsets, so spans that merely touch do not overlap.
struct Span {
    qsizetype start;
    qsizetype end;
};
using Spans = QVarLengthArray<Span, 8>;

// `is_transparent`, together with `std::equal_to<>`, lets `classes` be searched with a view, so
// classify() need not build a string for an ordinary word.
struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view v) const { return std::hash<std::u16string_view>{}(v); }
};

// `text` is compared with lines free of combining marks, `decomposed` with the others, where one
// letter may be spelled in two ways.
struct Phrase {
    QString text;
    QString decomposed;
};

// Words that size an ingredient only when joined by a hyphen to a size word ("extra-large",
// "medium-size"); alone they may be part of its name ("extra virgin").
constexpr std::u16string_view kCompoundParts[] = {u"extra", u"size", u"sized"};
// The class of those words, which never reaches a token string.
constexpr char16_t compoundPart = u'z';

// Also the size of the `done` bitset in findPhrases(). The assertion that the phrases fit runs in
// debug builds only, so a larger phrase set needs this raised.
constexpr qsizetype kMaxPhrases = 128;
// The size of the stack buffer in classify(). Longer words get no class, so a longer table entry
// would not be found.
constexpr qsizetype kLongestKey = 64;
// Code units below this have an entry in `letters`. It lies under 0x300, where the combining marks
// begin, so none of them changes the letter before it.
constexpr char32_t kFastLimit = 0x2B0;

// Spells 1 to 100, so the word at index i means i + 1, which the constructor counts on. If ICU
// cannot make the formatter, the list is empty and the language adds just its extra words.
QStringList spelledNumbers(const char* locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat formatter(icu::URBNF_SPELLOUT, icu::Locale(locale), status);
    QStringList words;
    if (U_FAILURE(status))
        return words;
    for (int value = 1; value <= 100; ++value) {
        icu::UnicodeString text;
        formatter.format(value, text);
        // The spell-out rules put soft hyphens between the parts of compound numbers.
        words << QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length())
                     .remove(QChar(0x00AD));
    }
    return words;
}

// The constructor fills these tables, and they are only read afterwards. `classes` decides the
// token of a word; the other sets answer narrower questions, such as the value of a number word.
struct Words {
    // tokens() marks the punctuation by itself, as classify() is given runs of letters; words such
    // as the "or" in "2 or 3" get their token through `classes`.
    QStringList separators{u","_qs,  u"-"_qs,    u"–"_qs,    u"/"_qs,   u"or"_qs, u"and"_qs,
                           u"to"_qs, u"plus"_qs, u"oder"_qs, u"und"_qs, u"bis"_qs};
    // After the first 22 come the size and approximation words that cooks put around an
    // amount ("~5 cloves", "2 dicke Scheiben"); the degree words follow them.
    QStringList fillers{
        u"•"_qs, u"ca"_qs, u"circa"_qs, u"about"_qs, u"ungefähr"_qs, u"etwa"_qs, u"su"_qs, u"sur"_qs, u"small"_qs,
        u"klein"_qs, u"kleine"_qs, u"kleiner"_qs, u"kleinen"_qs, u"kleines"_qs, u"large"_qs, u"gross"_qs, u"grosse"_qs,
        u"grosser"_qs, u"grossen"_qs, u"grosses"_qs, u"from"_qs, u"a"_qs, u"~"_qs, u"≈"_qs,
        // en
        u"medium"_qs, u"thick"_qs, u"thin"_qs, u"lg"_qs, u"sm"_qs, u"med"_qs, u"approx"_qs, u"approximately"_qs,
        u"around"_qs, u"roughly"_qs,
        // de
        u"groß"_qs, u"große"_qs, u"großer"_qs, u"großes"_qs, u"großen"_qs, u"mittelgroß"_qs, u"mittelgroße"_qs,
        u"mittelgroßer"_qs, u"mittelgroßes"_qs, u"mittelgroßen"_qs, u"mittlere"_qs, u"mittlerer"_qs, u"mittleres"_qs,
        u"mittleren"_qs, u"dick"_qs, u"dicke"_qs, u"dicker"_qs, u"dickes"_qs, u"dicken"_qs, u"dünn"_qs, u"dünne"_qs,
        u"dünner"_qs, u"dünnes"_qs, u"dünnen"_qs,
        // it
        u"grande"_qs, u"grandi"_qs, u"piccolo"_qs, u"piccola"_qs, u"piccoli"_qs, u"piccole"_qs, u"medio"_qs,
        u"media"_qs, u"medi"_qs, u"medie"_qs, u"spesso"_qs, u"spessa"_qs, u"spessi"_qs, u"spesse"_qs, u"sottile"_qs,
        u"sottili"_qs,
        // fr
        u"environ"_qs, u"gros"_qs, u"petit"_qs, u"petite"_qs, u"petits"_qs, u"petites"_qs, u"moyen"_qs, u"moyenne"_qs,
        u"moyens"_qs, u"moyennes"_qs, u"épais"_qs, u"épaisse"_qs, u"épaisses"_qs, u"fin"_qs, u"fine"_qs, u"fins"_qs,
        u"fines"_qs,
        // es
        u"aproximadamente"_qs, u"aprox"_qs, u"unos"_qs, u"unas"_qs, u"grandes"_qs, u"pequeño"_qs, u"pequeña"_qs,
        u"pequeños"_qs, u"pequeñas"_qs, u"mediano"_qs, u"mediana"_qs, u"medianos"_qs, u"medianas"_qs, u"grueso"_qs,
        u"gruesa"_qs, u"gruesos"_qs, u"gruesas"_qs, u"fino"_qs, u"fina"_qs, u"finos"_qs, u"finas"_qs,
        // nl
        u"ongeveer"_qs, u"groot"_qs, u"grote"_qs, u"middelgroot"_qs, u"middelgrote"_qs, u"dik"_qs, u"dikke"_qs,
        u"dun"_qs, u"dunne"_qs,
        // da
        u"cirka"_qs, u"omkring"_qs, u"stor"_qs, u"store"_qs, u"stort"_qs, u"lille"_qs, u"små"_qs, u"mellemstor"_qs,
        u"mellemstore"_qs, u"mellemstort"_qs, u"tyk"_qs, u"tykke"_qs, u"tykt"_qs, u"tynd"_qs, u"tynde"_qs, u"tyndt"_qs,
        // sv
        u"ungefär"_qs, u"stora"_qs, u"liten"_qs, u"litet"_qs, u"medelstor"_qs, u"medelstora"_qs, u"medelstort"_qs,
        u"tjock"_qs, u"tjocka"_qs, u"tjockt"_qs, u"tunn"_qs, u"tunna"_qs, u"tunt"_qs};
    // How full a measure is ("1 heaped tbsp", "1 cup packed"): before the unit or after it.
    QStringList degrees{
        // en
        u"heaped"_qs, u"heaping"_qs, u"level"_qs, u"scant"_qs, u"generous"_qs, u"rounded"_qs, u"packed"_qs,
        u"firmly"_qs, u"lightly"_qs, u"loosely"_qs, u"tightly"_qs,
        // de
        u"gehäuft"_qs, u"gehäufte"_qs, u"gehäufter"_qs, u"gehäuftes"_qs, u"gehäuften"_qs, u"gestrichen"_qs,
        u"gestrichene"_qs, u"gestrichener"_qs, u"gestrichenes"_qs, u"gestrichenen"_qs, u"knapp"_qs, u"knappe"_qs,
        u"knapper"_qs, u"knappes"_qs, u"knappen"_qs, u"reichlich"_qs, u"reichliche"_qs, u"reichlicher"_qs,
        u"reichliches"_qs, u"reichlichen"_qs, u"gut"_qs, u"gute"_qs, u"guter"_qs, u"gutes"_qs, u"guten"_qs,
        // it
        u"colmo"_qs, u"colma"_qs, u"colmi"_qs, u"colme"_qs, u"raso"_qs, u"rasa"_qs, u"rasi"_qs, u"rase"_qs,
        u"abbondante"_qs, u"abbondanti"_qs, u"scarso"_qs, u"scarsa"_qs, u"scarsi"_qs, u"scarse"_qs,
        // fr
        u"bombé"_qs, u"bombée"_qs, u"bombés"_qs, u"bombées"_qs, u"ras"_qs, u"rases"_qs, u"généreux"_qs, u"généreuse"_qs,
        u"généreuses"_qs, u"bon"_qs, u"bonne"_qs, u"bonnes"_qs,
        // es
        u"colmada"_qs, u"colmadas"_qs, u"colmado"_qs, u"colmados"_qs, u"rasas"_qs, u"rasos"_qs, u"generosa"_qs,
        u"generosas"_qs, u"generoso"_qs, u"generosos"_qs, u"escasa"_qs, u"escasas"_qs, u"escaso"_qs, u"escasos"_qs,
        // nl
        u"vol"_qs, u"volle"_qs, u"afgestreken"_qs, u"ruim"_qs, u"ruime"_qs, u"royaal"_qs, u"royale"_qs,
        // da
        u"topfyldt"_qs, u"topfyldte"_qs, u"struken"_qs, u"strøget"_qs, u"knap"_qs, u"rigelig"_qs, u"rigelige"_qs,
        u"rigeligt"_qs,
        // sv
        u"rågad"_qs, u"rågade"_qs, u"strukna"_qs, u"knappa"_qs, u"rejäl"_qs, u"rejäla"_qs, u"generös"_qs,
        u"generösa"_qs};
    // Tells degree words from the other fillers, since both carry the same token.
    QSet<QString> degreeSet;
    // Fillers that are one character other than a letter: the main pass marks them.
    QString fillerCharacters;
    // The value of each number word: "one" and "ein" are both 1. When languages share a word, the
    // value inserted last stands.
    QHash<QString, double> numbers;
    QSet<QString> numberSet;
    // Each word's token, taken from the first table that holds it.
    std::unordered_map<std::u16string, char16_t, ViewHash, std::equal_to<>> classes;
    qsizetype longestWord = 0;
    // Sorted by text. A phrase's place here is also its bit in `done` and its turn when phrases
    // are applied.
    std::vector<Phrase> phrases;
    // Places in `phrases` by first character, so a position in the line is compared only with
    // phrases that can begin there; those starting outside ASCII share the list below.
    std::array<std::vector<int>, 128> phrasesByFirst;
    std::vector<int> phrasesNonAscii;
    std::array<bool, kFastLimit> letters{};
    // Has a bit for each possible UTF-16 unit, so it can be indexed without a range check.
    std::bitset<0x10000> vulgarFractions;

    Words()
    {
        const struct {
            const char* locale;
            QStringList extra;
        } locales[] = {{"en", {}},
                       {"de", {u"ein"_qs, u"eine"_qs, u"einen"_qs}},
                       {"it", {u"un"_qs, u"una"_qs}},
                       {"fr", {u"une"_qs}}};
        for (const auto& locale : locales) {
            const auto spelled = spelledNumbers(locale.locale);
            for (qsizetype i = 0; i < spelled.size(); ++i)
                numbers.insert(spelled[i], double(i + 1));
            for (const auto& word : locale.extra)
                numbers.insert(word, 1);
        }
        for (auto it = numbers.cbegin(); it != numbers.cend(); ++it)
            numberSet.insert(it.key());

        // try_emplace keeps the first entry, so the order of the loops below is a ranking: a word
        // that is both a unit and a filler counts as a unit, and a number word goes before a
        // separator.
        const auto add = [this](const QString& word, char16_t token) {
            classes.try_emplace(word.toStdU16String(), token);
            longestWord = std::max(longestWord, word.size());
        };
        for (const auto& word : Parser::Ingredient::Unit::set())
            add(word, IngredientParserTokenType::unit);
        for (const auto& word : std::as_const(numberSet))
            add(word, numberWord);
        for (const auto& word : std::as_const(separators))
            add(word, separator);
        // Has to come before the loop, so that degree words are classed as fillers too; `degrees`
        // itself stays unchanged for `degreeSet`.
        fillers += degrees;
        for (const auto& word : std::as_const(fillers)) {
            add(word, filler);
            if (word.size() == 1 && !word.at(0).isLetter())
                fillerCharacters += word;
        }
        for (const auto& word : std::as_const(degrees))
            degreeSet.insert(word);
        for (const auto word : kCompoundParts)
            add(QString::fromUtf16(word.data(), qsizetype(word.size())), compoundPart);

        auto manual = Parser::Ingredient::Unit::manualSet().values();
        // Gives each phrase the same place in every run, whatever order the set hands them out in.
        std::sort(manual.begin(), manual.end());
        Q_ASSERT(manual.size() <= kMaxPhrases);
        for (const auto& text : std::as_const(manual)) {
            const int index = int(phrases.size());
            phrases.push_back({text, text.normalized(QString::NormalizationForm_D)});
            // Requires that no phrase is empty.
            const char16_t first = text.at(0).unicode();
            (first < 128 ? phrasesByFirst[first] : phrasesNonAscii).push_back(index);
        }
        for (char32_t c = 0; c < kFastLimit; ++c)
            letters[c] = QChar::isLetter(c);
        for (const QChar c : Character::vulgarFractions())
            vulgarFractions[c.unicode()] = true;
    }
};

// Built on the first call, which the language runs once even with several threads. The table is
// const and stays in place, so the accessors further down can hand out references into it.
const Words& words()
{
    static const Words table;
    return table;
}

// Characters that always stand alone as one grapheme and one word-break class, so the line
// can be walked unit by unit without a boundary finder.
bool isPlain(char16_t c)
{
    return c < kFastLimit || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
           (c >= 0x20A0 && c <= 0x20C0) || (c >= 0x2150 && c <= 0x2182) || (c >= 0x2185 && c <= 0x218B);
}

// The characters of a line as UTF-16 offsets: every unit when the line is plain, grapheme
// cluster starts otherwise. The last entry is the line's length.
class Characters {
public:
    // Keeps a reference to `line`, which must outlive this object. On a plain line `starts_` stays
    // empty and offsets are computed. Otherwise it holds the cluster starts and the length: an "e"
    // with a separate combining accent, followed by "x", gives 0, 2, 3.
    explicit Characters(const QString& line) : line_(line), n_(line.size())
    {
        const auto* s = line.utf16();
        plain_ = std::all_of(s, s + n_, [](char16_t c) { return isPlain(c); });
        if (plain_)
            return;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        starts_.push_back(0);
        for (qsizetype p = finder.toNextBoundary(); p > 0 && p <= n_; p = finder.toNextBoundary())
            starts_.push_back(p);
        // end(k) reads the entry after k, so the line's length must close the list.
        if (starts_.back() != n_)
            starts_.push_back(n_);
    }

    bool plain() const { return plain_; }
    qsizetype count() const { return plain_ ? n_ : qsizetype(starts_.size()) - 1; }
    qsizetype start(qsizetype k) const { return plain_ ? k : starts_[k]; }
    qsizetype end(qsizetype k) const { return plain_ ? k + 1 : starts_[k + 1]; }
    qsizetype length(qsizetype k) const { return end(k) - start(k); }

    // The single character of a one-unit character, else 0.
    char16_t single(qsizetype k) const { return length(k) == 1 ? line_.at(start(k)).unicode() : 0; }

    // A cluster counts when it is a single code point with a whole value; a digit carrying a
    // combining mark falls through to false.
    bool isDigit(qsizetype k) const
    {
        const qsizetype s = start(k), len = length(k);
        if (len == 1 && line_.at(s).unicode() < 0x80)
            return line_.at(s) >= u'0' && line_.at(s) <= u'9';
        if (len == 1)
            return !QChar::isSurrogate(line_.at(s).unicode()) && isWholeNumber(line_.at(s).unicode());
        if (len == 2 && line_.at(s).isHighSurrogate() && line_.at(s + 1).isLowSurrogate())
            return isWholeNumber(QChar::surrogateToUcs4(line_.at(s), line_.at(s + 1)));
        return false;
    }

    bool isLetter(qsizetype k) const { return Character::isLetter(QStringView(line_).sliced(start(k), length(k))); }

private:
    const QString& line_;
    qsizetype n_;
    bool plain_ = true;
    std::vector<qsizetype> starts_;
};

// Runs of letters; on a plain line these are exactly the words of its letters-only copy.
Spans wordSpans(const QString& line, const Characters& chars)
{
    // Spans come in text order. "400g flour" gives {3, 4} and {5, 10}: digits belong to no word,
    // so a unit stuck to its number is still found.
    Spans spans;
    const qsizetype n = line.size();
    const auto& letters = words().letters;
    if (chars.plain()) {
        const auto* s = line.utf16();
        for (qsizetype i = 0; i < n;) {
            if (s[i] >= kFastLimit || !letters[s[i]]) {
                ++i;
                continue;
            }
            const qsizetype start = i;
            while (i < n && s[i] < kFastLimit && letters[s[i]])
                ++i;
            spans.append({start, i});
        }
        return spans;
    }
    // The equal length keeps offsets valid for `line`. Digits have to be blanked, because the word
    // finder would otherwise keep "400g" together as one word.
    QString copy(n, u' ');
    for (qsizetype k = 0; k < chars.count(); ++k) {
        if (chars.isLetter(k)) {
            for (qsizetype i = chars.start(k); i < chars.end(k); ++i)
                copy[i] = line.at(i);
        }
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, copy);
    qsizetype previous = 0;
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
        // The finder also stops around the blanks, and those stretches are no words.
        if (copy.at(previous) != u' ')
            spans.append({previous, p});
        previous = p;
    }
    return spans;
}

// Returns the token of a word whatever its case, or 0 when no table holds it. An ordinary word is
// lowered into a stack buffer and looked up as a view.
char16_t classify(QStringView word)
{
    const auto& table = words();
    if (word.size() > kLongestKey)
        return 0;
    // Simple lower-casing matches full lower-casing except for these, and a letter written with
    // a combining accent is looked up composed: they take the slow way.
    const bool special = std::any_of(word.begin(), word.end(), [](QChar c) {
        return c.isSurrogate() || c.unicode() == 0x0130 || c.unicode() == 0x03A3 ||
               (c.unicode() >= 0x0300 && c.isMark());
    });
    std::array<char16_t, kLongestKey> buffer;
    std::u16string slow;
    std::u16string_view lowered;
    if (!special) {
        // Length can rule a word out only on this path: on the other, composing the accents may
        // still shorten it.
        if (word.size() > table.longestWord)
            return 0;
        for (qsizetype i = 0; i < word.size(); ++i) {
            const char16_t c = word[i].unicode();
            buffer[i] = c < 0x80 ? ((c >= u'A' && c <= u'Z') ? c + 32 : c) : QChar::toLower(c);
        }
        lowered = std::u16string_view(buffer.data(), word.size());
    } else {
        slow = lookupForm(word).toStdU16String();
        lowered = slow;
    }
    const auto found = table.classes.find(lowered);
    return found == table.classes.end() ? 0 : found->second;
}

// Keeps a phrase from ending in the middle of a word: it must reach the end of the line or be
// followed by something that does not continue a letter.
bool acceptsEnd(const QString& line, qsizetype end)
{
    if (end >= line.size())
        return true;
    const QChar next = line.at(end);
    if (next.isSurrogate())
        return true;
    // A combining mark there is an accent on the phrase's last letter.
    return !Character::continuesLetter(next);
}

// Line offsets where a phrase occurs canonically equivalent, for lines with combining marks.
class Decomposed {
public:
    // Decomposes one code point at a time, so that each resulting unit can be traced back. A
    // precomposed "é" at 3 becomes two units, both with origin 3 and end 4.
    explicit Decomposed(const QString& line)
    {
        for (qsizetype i = 0; i < line.size();) {
            const qsizetype width =
                (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) ? 2 : 1;
            const QString part = line.mid(i, width).normalized(QString::NormalizationForm_D);
            for (qsizetype j = 0; j < part.size(); ++j) {
                origin_.push_back(i);
                originEnd_.push_back(i + width);
            }
            text_ += part;
            i += width;
        }
    }

    // Returns the first clean occurrence, in offsets of the original line. Neighbouring units with
    // the same origin come from one character, so a match that starts or ends between them would
    // split it: "e" is not found in a precomposed "é", and the search moves on by one unit.
    std::optional<Span> find(const QString& decomposedPhrase) const
    {
        const qsizetype n = text_.size();
        for (qsizetype from = 0;;) {
            const qsizetype s = text_.indexOf(decomposedPhrase, from);
            if (s < 0)
                return std::nullopt;
            const qsizetype e = s + decomposedPhrase.size();
            const bool startsClean = s == 0 || origin_[s] != origin_[s - 1];
            const bool endsClean = e == n || origin_[e] != origin_[e - 1];
            if (startsClean && endsClean)
                return Span{origin_[s], originEnd_[e - 1]};
            from = s + 1;
        }
    }

private:
    QString text_;
    std::vector<qsizetype> origin_;
    std::vector<qsizetype> originEnd_;
};

bool hasCombiningMarks(const QString& line)
{
    return std::any_of(line.cbegin(), line.cend(),
                       [](QChar c) { return c.unicode() >= 0x0300 && c.unicode() <= 0x036F; });
}

// The phrase replaces the first unit it overlaps. Another overlapping unit may stay in the list,
// which changes nothing there, as overlay() writes the same token for both.
void addPhrase(Spans& units, Span occurrence)
{
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (units[i].start < occurrence.end && occurrence.start < units[i].end) {
            units.remove(i);
            break;
        }
    }
    units.append(occurrence);
}

// Adds the unit phrases of the line to `units` and returns where they lie.
Spans findPhrases(const QString& line, Spans& units)
{
    // Expects the single unit words in `units` already, since a phrase may replace them. The spans
    // are also returned on their own, because normalize() needs to tell phrases from words when it
    // thins out the fillers.
    const auto& table = words();
    const qsizetype count = qsizetype(table.phrases.size());
    // Phrases found, by their place in the table, which is the order they are applied in.
    QVarLengthArray<std::pair<qsizetype, Span>, 8> accepted;
    if (hasCombiningMarks(line)) {
        const Decomposed decomposed(line);
        for (qsizetype p = 0; p < count; ++p) {
            const auto found = decomposed.find(table.phrases[p].decomposed);
            if (found && acceptsEnd(line, found->end))
                accepted.append({p, *found});
        }
    } else {
        std::bitset<kMaxPhrases> done;
        const auto* s = line.utf16();
        const qsizetype n = line.size();
        for (qsizetype i = 0; i < n; ++i) {
            const auto& candidates = s[i] < 128 ? table.phrasesByFirst[s[i]] : table.phrasesNonAscii;
            for (const int p : candidates) {
                const QString& text = table.phrases[p].text;
                // The second character rules out most candidates before a full comparison.
                if (done[p] || n - i < text.size() || (text.size() > 1 && text.at(1) != s[i + 1]) ||
                    QStringView(s + i, text.size()) != QStringView(text))
                    continue;
                // Set before the end is judged, so a phrase is judged by its first occurrence
                // alone, as in the branch above, where find() returns just one.
                done[p] = true;
                const qsizetype end = i + text.size();
                if (acceptsEnd(line, end))
                    accepted.append({p, Span{i, end}});
            }
        }
        // Hits come in line order here but in table order above. Sorting makes both branches apply
        // them alike, which matters when phrases overlap, as a later one can push out an earlier
        // one.
        std::sort(accepted.begin(), accepted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    Spans found;
    for (const auto& [p, span] : accepted) {
        addPhrase(units, span);
        found.append(span);
    }
    return found;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Names that begin with a unit word: "bouquet garni" is no bunch.
constexpr std::u16string_view kNamePhrases[] = {u"bouquet garni", u"bouquets garnis", u"bouquets garni"};

// True if one of these names begins at `word` and is not continued by another letter. "Bouquet
// garni" matches in any case, so its first word does not become a unit. `word` must not be empty,
// as its first character is read.
bool startsName(const QString& line, const Span& word)
{
    const QStringView rest = QStringView(line).sliced(word.start);
    for (const auto phrase : kNamePhrases) {
        if (rest.front().toLower() != QChar(phrase.front()))
            continue;
        const QStringView name(phrase.data(), qsizetype(phrase.size()));
        if (rest.startsWith(name, Qt::CaseInsensitive) &&
            (rest.size() == name.size() || !Character::continuesLetter(rest[name.size()])))
            return true;
    }
    return false;
}

// A one-letter unit word joined by a hyphen to the word after it is a letter of a name
// ("T-bone"), unless a number stands before it as a size ("400-g-Dose").
bool lettersOfAName(const QString& line, const Span& word)
{
    // The offset tests let the word lie at either end of the line. In "T-bone" the word is {0, 1}
    // with nothing before it, so it belongs to the name; in "400-g-Dose" the g at 4 has a hyphen
    // at 3 and a 0 at 2, so it stays a unit.
    const qsizetype n = line.size();
    const bool joinedToWord = word.end - word.start == 1 && word.end + 1 < n && isHyphen(line.at(word.end)) &&
                              line.at(word.end + 1).isLetter();
    const bool sized = word.start >= 2 && isHyphen(line.at(word.start - 1)) && isAsciiDigit(line.at(word.start - 2));
    return (joinedToWord && !sized) || startsName(line, word);
}

bool overlapsAny(const Span& span, const Spans& others)
{
    return std::any_of(others.begin(), others.end(),
                       [&](const Span& o) { return o.start < span.end && span.start < o.end; });
}

// "medium-size", "extra-large": size words joined by a hyphen, at least one of them a filler.
bool joinsSizeCompound(const QString& line, Span previous, char16_t previousKind, Span word, char16_t kind)
{
    // Two compound parts without a filler, as in "extra-size", do not join. Before the first word
    // `previousKind` is 0, so the test ends before `previous` is used.
    const auto sizing = [](char16_t k) { return k == filler || k == compoundPart; };
    return sizing(previousKind) && sizing(kind) && (previousKind == filler || kind == filler) &&
           word.start == previous.end + 1 && isHyphen(line.at(previous.end));
}

// The main pass over characters: numbers, separators, spaces and everything else.
QString tokens(const QString& line, const Characters& chars)
{
    // Each branch writes as many tokens as the character has UTF-16 units, so `written` is also
    // the offset in the line, and the result is exactly as long as the line.
    const qsizetype n = line.size();
    QString out(n, other);
    char16_t* buffer = reinterpret_cast<char16_t*>(out.data());
    qsizetype written = 0;
    // Where the number being read starts; equal to `written` while it has no tokens yet.
    qsizetype pendingStart = 0;
    // Whether the number already has its point or slash. In "1/2/3" the second slash is therefore
    // a plain separator.
    bool separated = false;
    // The token for the digits still to come, which changes once a point or slash has been taken
    // into the number.
    char16_t mark = digit;
    const auto& table = words();
    const auto lastToken = [&]() -> char16_t { return written > 0 ? buffer[written - 1] : 0; };
    const auto flush = [&] {
        pendingStart = written;
        separated = false;
    };
    const qsizetype count = chars.count();
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype len = chars.length(k);
        if (chars.isDigit(k)) {
            // A number that opens with its point: in ".5" the point was written as a separator,
            // and the 5 turns it into a decimal token, so both positions read as one decimal.
            if (k > 0 && pendingStart == written && chars.single(k - 1) == u'.') {
                pendingStart = written - 1;
                buffer[pendingStart] = decimal;
                separated = true;
                mark = decimal;
            }
            for (qsizetype i = 0; i < len; ++i)
                buffer[written++] = mark;
            continue;
        }
        mark = digit;
        const char16_t c = chars.single(k);
        if (c == u'/' || c == u',' || c == u'.') {
            // Takes the sign into the number only between digits, so "1,5" is a decimal while the
            // comma of "1, 5" separates.
            if (!separated && lastToken() == digit && k + 1 < count && chars.isDigit(k + 1)) {
                const char16_t t = c == u'/' ? fraction : decimal;
                buffer[written++] = t;
                // Digits already written take the new kind too: in "1/2" the 1 was a digit token,
                // the slash turns positions 0 and 1 into fraction tokens, and `mark` makes the 2
                // the third.
                std::fill(buffer + pendingStart, buffer + written, t);
                mark = t;
                separated = true;
                continue;
            }
            buffer[written++] = separator;
        } else if (c != 0 && table.vulgarFractions[c]) {
            buffer[written++] = vulgarFraction;
        } else if (c == u'(' || c == u')' || c == u'-' || c == u'–') {
            buffer[written++] = separator;
        } else if (c == u' ' || c == u'\'') {
            // An apostrophe counts as a space, so it does not end a piece as a separator would.
            buffer[written++] = space;
        } else if (c >= u'~' && table.fillerCharacters.contains(QChar(c))) {
            // `~` is the lowest of the filler characters, so the comparison spares most characters
            // the search; a new filler character below it would need the bound lowered.
            buffer[written++] = filler;
        } else {
            // Letters land here as well; words with a class are laid over them later.
            for (qsizetype i = 0; i < len; ++i)
                buffer[written++] = other;
        }
        flush();
    }
    return out;
}

void overlay(QString& tokenString, const Spans& spans, char16_t token)
{
    for (const auto& span : spans) {
        for (qsizetype i = span.start; i < span.end; ++i)
            tokenString[i] = token;
    }
}

} // namespace

// Goes by Unicode's numeric value, so "²" counts as whole, while "½" with its 0.5 does not and is
// left to the vulgar fractions.
bool isWholeNumber(char32_t c)
{
    if (c < 0x80)
        return c >= u'0' && c <= u'9';
    const double value = u_getNumericValue(UChar32(c));
    return value != U_NO_NUMERIC_VALUE && std::isfinite(value) && value == std::floor(value);
}

const QStringList& separatorWords()
{
    return words().separators;
}
const QStringList& fillerWords()
{
    return words().fillers;
}
const QHash<QString, double>& numberWords()
{
    return words().numbers;
}
const QSet<QString>& numberWordSet()
{
    return words().numberSet;
}

bool isDegreeWord(QStringView word)
{
    return words().degreeSet.contains(lookupForm(word));
}

// The order of steps matters: words are classed, phrases may then replace unit words, fillers are
// checked against the phrases, and the overlays come last. An empty line gives an empty string;
// otherwise the result has the line's length, so positions fit both.
QString normalize(const QString& line)
{
    if (line.isEmpty())
        return {};
    const Characters chars(line);
    Spans numbers, units, separators, fillers;
    char16_t previousKind = 0;
    Span previous{0, 0};
    for (const auto& span : wordSpans(line, chars)) {
        const char16_t kind = classify(QStringView(line).sliced(span.start, span.end - span.start));
        // Tested before the switch, because "extra" has no token of its own and "large" would be
        // marked alone. "extra-large" becomes one filler {0, 11}; in "medium-size" the span {0, 6}
        // is already in the list and is stretched to 11.
        if (joinsSizeCompound(line, previous, previousKind, span, kind)) {
            // The hyphen between the parts goes with them, so the compound reads as one word.
            if (previousKind == filler)
                fillers.last().end = span.end;
            else
                fillers.append({previous.start, span.end});
            // The joined pair counts as a filler, so a third part can be added in the same way, as
            // in "extra-large-size".
            previousKind = filler;
            previous = span;
            continue;
        }
        previousKind = kind;
        previous = span;
        switch (kind) {
        // A unit word that belongs to a name is not recorded, so its letters keep the `other`
        // token.
        case IngredientParserTokenType::unit:
            if (!lettersOfAName(line, span))
                units.append(span);
            break;
        case numberWord:
            numbers.append(span);
            break;
        case separator:
            separators.append(span);
            break;
        case filler:
            fillers.append(span);
            break;
        // Words without a class and compound parts that joined nothing get no overlay and read as
        // name letters.
        default:
            break;
        }
    }
    const Spans phrases = findPhrases(line, units);
    // A filler word never breaks up a unit phrase ("unos pocos").
    if (!phrases.isEmpty()) {
        Spans kept;
        for (const auto& span : fillers) {
            if (!overlapsAny(span, phrases))
                kept.append(span);
        }
        fillers = kept;
    }
    QString result = tokens(line, chars);
    // Later overlays win where spans overlap. Units come after numbers, so a number word inside a
    // unit phrase reads as part of the unit. Fillers can come last because those touching a phrase
    // were taken out above.
    overlay(result, numbers, numberWord);
    overlay(result, units, IngredientParserTokenType::unit);
    overlay(result, separators, separator);
    overlay(result, fillers, filler);
    return result;
}

} // namespace pantry::String

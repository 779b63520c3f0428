/*
 * Turns the text blocks of a page into labelled, numbered lines for the grouping step. The Items
 * constructor guesses the page language from a sample of the text; Item::make then cleans each
 * block, has classify() score it and lets heading rules override the model, and lines() cuts the
 * result into single lines. Without a large enough sample or a recognised language the list stays
 * empty. Loaded models are cached per language and shared across threads under one mutex.
 */
#include "framework/extraction/Machinist.h"

#include "framework/ingredients/Unit.h"
#include "framework/text/CharacterSet.h"
#include "framework/text/StringHelpers.h"
#include "platform/ml/TextClassifier.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <cmath>

namespace pantry {

namespace {

QMutex& modelsMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, std::shared_ptr<Machinist>>& models()
{
    static QHash<QString, std::shared_ptr<Machinist>> cache;
    return cache;
}

std::optional<qint64> numberedOf(const QString& text)
{
    // Numbers below 1 count as none. blocks() compares these values to see that one step follows
    // another.
    const qint64 value = String::leadingInteger(text);
    return value >= 1 ? std::optional(value) : std::nullopt;
}

const CharacterSet& whitespaceAndPunctuation()
{
    static const CharacterSet set =
        CharacterSet::whitespacesAndNewlines().united(CharacterSet(u".,;:!?¡¿-–—()[]{}'\"«»‘’“”…/\\*&#%@_·•"));
    return set;
}

bool isAdvertisement(const QString& text)
{
    return MLUtils::ignoredTitles().contains(String::comparableTitle(text));
}

} // namespace

// ---- Models ----------------------------------------------------------------------------------

const QString& Machinist::sectionTitleLabel()
{
    static const QString label = QStringLiteral("sectionTitle");
    return label;
}

QStringList Machinist::splitAtNewlines(const QString& text)
{
    // Each break character cuts by itself, so "a\r\nb" gives "a", "" and "b"; a caller has to drop
    // the empty part, as lines() does.
    static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(newline);
}

const QStringList& Machinist::languages()
{
    static const QStringList codes = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                      QStringLiteral("it")};
    return codes;
}

const CharacterSet& Machinist::lineTrimSet()
{
    static const CharacterSet set = CharacterSet::whitespacesAndNewlines().united(CharacterSet(u"·□▢•-–"));
    return set;
}

const CharacterSet& Machinist::stepNumberTrimSet()
{
    static const CharacterSet set = CharacterSet::whitespacesAndNewlines().united(CharacterSet(u"-–:)."));
    return set;
}

std::shared_ptr<Machinist> Machinist::make(const QString& language)
{
    auto loaded = ML::loadModel(language);
    if (!loaded)
        return nullptr;
    return std::make_shared<Machinist>(std::move(loaded));
}

std::shared_ptr<Machinist> Machinist::model(const QString& language)
{
    // The cache is emptied from other threads than the classifier's; the lock keeps an
    // emptying from meeting a lookup or an insertion.
    QMutexLocker lock(&modelsMutex());
    if (auto cached = models().value(language))
        return cached;
    if (!languages().contains(language))
        return nullptr;
    // Loading happens under the lock, so two threads asking at once load the model a single time.
    // A replacement model source must therefore not call back into model() or resetModels().
    auto made = make(language);
    if (made)
        models().insert(language, made);
    return made;
}

void Machinist::resetModels()
{
    QMutexLocker lock(&modelsMutex());
    // A Machinist still in use outlives the clearing, since its callers hold shared pointers.
    models().clear();
}

std::optional<Machinist::Classification> Machinist::classify(const QString& text, const QString& language)
{
    const auto machinist = model(language);
    if (!machinist)
        return std::nullopt;
    const auto hypotheses = machinist->predictor->labelHypotheses(text, 2);
    const auto best = topScoredLabel(hypotheses);
    if (!best)
        return std::nullopt;
    Classification result{best->first, best->second, std::nullopt, std::nullopt};
    // The runner-up is kept only when the winner is unsure: scores of 0.7 and 0.3 keep both
    // labels, 0.95 and 0.05 only the first.
    if (best->second < 0.9 && hypotheses.size() == 2) {
        auto other = hypotheses.begin();
        if (other.key() == best->first)
            ++other;
        // An exact tie, such as 0.5 and 0.5, favours neither label and is turned into a section
        // title with full score.
        if (other.value() == best->second)
            return Classification{sectionTitleLabel(), 1.0, std::nullopt, std::nullopt};
        result.secondaryLabel = other.key();
        result.secondaryScore = other.value();
    }
    return result;
}

// ---- Items -----------------------------------------------------------------------------------

std::optional<Machinist::Item> Machinist::Item::make(const PantryDataItem& dataItem, const QString& language)
{
    // Cleaning strips bullets and blanks from each line, so "• 2 eggs" becomes "2 eggs", but keeps
    // the line breaks, because lines() cuts at them later.
    QStringList lines;
    for (const auto& line : dataItem.text.split(QLatin1Char('\n'))) {
        const QString trimmed = String::trimming(line, lineTrimSet());
        if (!String::empty(trimmed))
            lines.append(trimmed);
    }
    const QString cleaned = lines.join(QLatin1Char('\n'));
    if (String::empty(cleaned))
        return std::nullopt;
    Item item;
    item.text = cleaned;
    item.path = dataItem.path;
    // The last path segment is the tag: "body/div/h2" gives "h2".
    item.tag = dataItem.path.section(QLatin1Char('/'), -1);
    const auto classification = classify(cleaned, language);
    if (!classification)
        return std::nullopt;
    const QString key = String::comparableTitle(cleaned);
    if (MLUtils::ignoredTitles().contains(key))
        return std::nullopt;
    const auto& titles = MLUtils::titleCandidatesByLanguage();
    const QSet<QString> all = titles.contains(language) ? titles.value(language).all : QSet<QString>();
    const QString trimmed = String::trimmed(cleaned);
    const auto title = [&](double score) {
        item.label = sectionTitleLabel();
        item.score = score;
    };
    const auto model = [&] {
        item.label = classification->label;
        item.score = classification->score;
        item.secondaryLabel = classification->secondaryLabel;
        item.secondaryScore = classification->secondaryScore;
    };
    // The order of these tests matters. A heading tag wins and keeps the model's score; next, a
    // known heading or a closing colon makes a title with score 1.0, whatever the model said; then
    // texts of five or more graphemes take the model's labels. Of the shorter ones, a bare number
    // such as "(12)" becomes plain text and the rest go to the model.
    if (item.tag.size() == 2 && item.tag.startsWith(QLatin1Char('h')))
        title(classification->score);
    else if (all.contains(key) || trimmed.endsWith(QLatin1Char(':')))
        title(1.0);
    else if (String::graphemeCount(cleaned, 5) > 4)
        model();
    else if (String::readsAsInteger(String::trimming(cleaned, whitespaceAndPunctuation()))) {
        item.label = QStringLiteral("text");
        item.score = 1.0;
    } else
        model();
    item.numbered = numberedOf(cleaned);
    return item;
}

QList<Machinist::Item> Machinist::Item::lines() const
{
    QStringList parts;
    for (const auto& part : splitAtNewlines(text)) {
        const QString trimmed = String::trimming(part, lineTrimSet());
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    if (parts.size() == 1)
        return {*this};
    QList<Item> out;
    for (const auto& part : parts) {
        // Item::make compared the whole block with the ignored titles; an advertising line inside
        // a longer block is caught here.
        if (isAdvertisement(part))
            continue;
        Item line = *this;
        line.text = part;
        // Lines inherit the block's label and scores. A line ending in a colon becomes a title but
        // keeps the block's score; without its secondary label it no longer counts as an
        // ingredient or instruction.
        if (part.endsWith(QLatin1Char(':'))) {
            line.label = sectionTitleLabel();
            line.secondaryLabel.reset();
            line.secondaryScore.reset();
        }
        line.numbered = numberedOf(part);
        out.append(line);
    }
    return out;
}

// Blocks ending in a full stop are the first choice of sample. If together they reach 50 UTF-16
// units at most, single-line blocks longer than 50 replace them: a 30-unit sentence and an 80-unit
// block leave the 80-unit block as the sample. Below 51 units no language is sought.
Machinist::Items::Items(const QList<PantryDataItem>& dataItems)
{
    QStringList sentences;
    for (const auto& item : dataItems) {
        if (item.text.endsWith(QLatin1Char('.')))
            sentences.append(item.text);
    }
    QString sample = sentences.join(QLatin1Char('\n'));
    if (sample.size() <= 50) {
        QStringList long_;
        for (const auto& item : dataItems) {
            if (item.text.size() > 50 && !item.text.contains(QLatin1Char('\n')))
                long_.append(item.text);
        }
        sample = long_.join(QLatin1Char('\n'));
    }
    if (sample.size() < 51)
        return;
    const auto dominant = ML::dominantLanguage(sample, languages());
    if (!dominant)
        return;
    language = MLUtils::titleCandidatesByLanguage().contains(*dominant) ? *dominant : QStringLiteral("en");
    for (const auto& dataItem : dataItems) {
        if (const auto item = Item::make(dataItem, language))
            items += item->lines();
    }
    // Numbering follows the splitting, so an index is the line's position in items; the heading
    // candidates and usedIndexes rely on that.
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i].index = i;
}

Machinist::Items::Items(QList<Item> labelled, const QString& language) : items(std::move(labelled)), language(language)
{
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i].index = i;
}

const MLUtils::TitleCandidates& Machinist::Items::titleCandidates()
{
    // The set is copied on the first call and kept, so language must be final before then.
    if (!titleCandidates_) {
        const auto& table = MLUtils::titleCandidatesByLanguage();
        titleCandidates_ = table.value(language, table.value(QStringLiteral("en")));
    }
    return *titleCandidates_;
}

double ingredientScore(const QString& text)
{
    const auto& units = Parser::Ingredient::Unit::set();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    int words = 0;
    int likely = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString word = text.mid(start, end - start);
        // Moves on before the word test, so a skipped space does not run into the next word.
        start = end;
        const bool isWord = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); });
        if (!isWord)
            continue;
        ++words;
        // Units match by exact spelling. In "200 g flour", 200 counts as a number and g counts if
        // it is a listed unit, which gives 2/3.
        if (units.contains(word) || word.at(0).isNumber())
            ++likely;
    }
    if (words == 0)
        return std::nan("");
    return double(likely) / double(words);
}

} // namespace pantry

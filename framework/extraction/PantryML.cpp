#include "framework/extraction/Pantry.h"

#include "framework/extraction/Machinist.h"
#include "framework/extraction/NiMo.h"
#include "framework/extraction/PageSections.h"
#include "framework/text/CharacterSet.h"
#include "framework/text/StringHelpers.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>

namespace pantry {

namespace {

// Classifier text cut into cleaned lines; blank lines never reach the record.
QList<Pantry::Text> nimoLines(const QList<NiMo::PredictionPtr>& predictions)
{
    QList<Pantry::Text> lines;
    for (const auto& piece : Machinist::splitAtNewlines(NiMo::joinedText(predictions))) {
        const QString trimmed = String::trimming(piece, Pantry::mlTrimSet());
        if (!String::empty(trimmed))
            lines.append({trimmed});
    }
    return lines;
}

QList<Pantry::Text> machinistLines(const QList<Machinist::Item>& items)
{
    QList<Pantry::Text> lines;
    for (const auto& item : items) {
        for (const auto& piece : Machinist::splitAtNewlines(item.text)) {
            if (!String::empty(piece))
                lines.append({String::trimming(piece, Pantry::mlTrimSet())});
        }
    }
    return lines;
}

NiMo::PredictionPtr headingPrediction(const QString& title)
{
    auto heading = std::make_shared<NiMo::Prediction>(
        PantryDataItem{QString(), QStringLiteral("# ") + title, QString()},
        std::make_shared<const NiMo::Hypotheses>(0, NiMo::Scores(), QList<NiMo::Scores>{NiMo::Scores()}));
    heading->index = -1;
    return heading;
}

NiMo::CandidatePtr merged(const QList<NiMo::CandidatePtr>& candidates)
{
    auto one = std::make_shared<NiMo::Candidate>();
    for (const auto& candidate : candidates) {
        if (candidate->title) {
            if (candidate->hasIngredients())
                one->ingredients.append(headingPrediction(*candidate->title));
            if (candidate->hasInstructions())
                one->instructions.append(headingPrediction(*candidate->title));
        }
        one->ingredients += candidate->ingredients;
        one->instructions += candidate->instructions;
    }
    return one;
}

QStringList texts(const QList<NiMo::PredictionPtr>& predictions)
{
    QStringList result;
    for (const auto& prediction : predictions)
        result.append(prediction->item.text);
    return result;
}

bool sameLines(const QList<NiMo::PredictionPtr>& a, const QList<NiMo::PredictionPtr>& b)
{
    return !a.isEmpty() && texts(a) == texts(b);
}

// The page's recipes less the copies of one before them: a printable copy of the post after
// the post is the same recipe, not a second one to head by its name, even where the copy
// leaves out or adds a block of its own.
QList<NiMo::CandidatePtr> withoutCopies(const QList<NiMo::CandidatePtr>& candidates)
{
    QList<NiMo::CandidatePtr> result;
    for (const auto& candidate : candidates) {
        const bool copy = std::any_of(result.begin(), result.end(), [&](const NiMo::CandidatePtr& kept) {
            return sameLines(kept->ingredients, candidate->ingredients) ||
                   sameLines(kept->instructions, candidate->instructions);
        });
        if (!copy)
            result.append(candidate);
    }
    return result;
}

bool isHeadingBlock(const PantryDataItem& item)
{
    static const QRegularExpression heading(QStringLiteral("/h[1-6]$"));
    return heading.match(item.path).hasMatch();
}

using Predictions = QList<NiMo::PredictionPtr>;

NiMo::PredictionPtr blockPrediction(const QList<PantryDataItem>& items, qsizetype position)
{
    static const auto unscored = std::make_shared<const NiMo::Hypotheses>();
    auto made = std::make_shared<NiMo::Prediction>(items[position], unscored);
    made->position = position;
    return made;
}

// The classifier's blocks of one list that lie in its section, with the section's blocks
// before the first of them and between them: a section starts right after its heading, and
// a step the classifier doubted between two it took is one too. Headings come along as the
// titles of the blocks below them, but for the section's own.
Predictions inSection(const Predictions& list, const PageSections::Range& range, const QList<PantryDataItem>& items)
{
    Predictions result;
    qsizetype next = range.from;
    for (const auto& prediction : list) {
        if (!range.contains(prediction->position) || prediction->position < next)
            continue;
        for (; next < prediction->position; ++next) {
            if (!isHeadingBlock(items[next]))
                result.append(blockPrediction(items, next));
        }
        if (prediction->title && prediction->title->position == range.from - 1) {
            auto untitled = std::make_shared<NiMo::Prediction>(*prediction);
            untitled->title.reset();
            result.append(untitled);
        } else {
            result.append(prediction);
        }
        next = prediction->position + 1;
    }
    return result;
}

// Every block of a section but its headings. Where the classifier found no recipe on the page,
// its blocks up to the first heading below them: with nothing to tell the section's end, what
// follows a heading there ("Also try", "More from the shop") is as likely the page's as the
// recipe's.
Predictions sectionBlocks(const PageSections::Range& range, const QList<PantryDataItem>& items, bool untilHeading)
{
    Predictions result;
    for (qsizetype position = range.from; position < range.to; ++position) {
        if (!isHeadingBlock(items[position]))
            result.append(blockPrediction(items, position));
        else if (untilHeading && !result.isEmpty())
            break;
    }
    return result;
}

// The classifier's blocks of one list over all its candidates, in the page's order.
Predictions chosen(const QList<NiMo::CandidatePtr>& candidates, Predictions NiMo::Candidate::*list)
{
    QMap<qsizetype, NiMo::PredictionPtr> byPosition;
    for (const auto& candidate : candidates) {
        for (const auto& prediction : (*candidate).*list)
            byPosition.insert(prediction->position, prediction);
    }
    return byPosition.values();
}

// Where the page's headings name its sections, each recipe's lists hold what lies in its own.
// A list of which the classifier found nothing there (or nothing at all) is the section's
// blocks, or, for a page of one recipe whose section has none, what the classifier chose.
QList<NiMo::CandidatePtr> withinSections(const QList<NiMo::CandidatePtr>& candidates, const PageSections& sections)
{
    if (!sections.found())
        return candidates;
    const QList<PantryDataItem>& items = sections.items;
    const Predictions ingredients = chosen(candidates, &NiMo::Candidate::ingredients);
    const Predictions instructions = chosen(candidates, &NiMo::Candidate::instructions);
    const bool one = sections.recipes.size() == 1;
    const auto within = [&](const Predictions& list, const PageSections::Range& range) {
        auto found = inSection(list, range, items);
        if (found.isEmpty())
            found = sectionBlocks(range, items, candidates.isEmpty());
        return found.isEmpty() && one ? list : found;
    };
    QList<NiMo::CandidatePtr> result;
    for (const auto& recipe : sections.recipes) {
        auto candidate = std::make_shared<NiMo::Candidate>(within(ingredients, recipe.ingredients),
                                                           within(instructions, recipe.instructions));
        candidate->title = recipe.title;
        if (candidate->hasIngredients() || candidate->hasInstructions())
            result.append(candidate);
    }
    return result;
}

// Lower case words only, for finding a recipe's name inside a heading.
QString comparableWords(const QString& text)
{
    static const QRegularExpression other(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return QLatin1Char(' ') + text.toLower().replace(other, QStringLiteral(" ")).simplified() + QLatin1Char(' ');
}

bool isPageTitle(const PantryDataItem& item)
{
    return item.path.endsWith(QLatin1String("/h1"));
}

// A heading that names the recipe ("How to make Tuna Melt Muffins", "On to the smoky bean
// skillet!") opens its method: the fewer blocks above it, right under the page's title and
// opened by no heading of their own, are the page's words about the dish, not its first steps.
Predictions fromRecipeHeading(const Predictions& steps, const std::optional<QString>& title,
                              const QList<PantryDataItem>& items)
{
    const QString name = comparableWords(title.value_or(QString()));
    if (name.trimmed().isEmpty() || steps.isEmpty() || steps.first()->title)
        return steps;
    const qsizetype first = steps.first()->position;
    if (first < 1 || first > items.size() || !isPageTitle(items[first - 1]))
        return steps;
    for (qsizetype i = 1; i < steps.size(); ++i) {
        const auto& heading = steps[i]->title;
        if (!heading || !isHeadingBlock(heading->item) || !comparableWords(heading->item.text).contains(name))
            continue;
        if (i >= steps.size() - i)
            return steps;
        auto untitled = std::make_shared<NiMo::Prediction>(*steps[i]);
        untitled->title.reset();
        return Predictions{untitled} + steps.mid(i + 1);
    }
    return steps;
}

void markML(Pantry& record, const QList<Pantry::Text>& lines)
{
    record.setIsML(record.isMLFlag().value_or(false) || !lines.isEmpty());
}

} // namespace

Pantry Pantry::ml(bool force, const std::optional<QList<DataItem>>& dataItems, bool newerSystem) const
{
    const QList<DataItem>& items = dataItems ? *dataItems : _dataItems;
    Pantry record = *this;
    const bool replaceIngredients = force || hasMissingIngredients();
    const bool replaceInstructions = force || hasMissingInstructions();
    // The classifiers' lines take the place of what is missing (or of everything when forced).
    const auto found = [&](QList<Text> ingredients, QList<Text> instructions) {
        if (replaceIngredients) {
            record._ingredients = std::move(ingredients);
            markML(record, record._ingredients);
        }
        if (replaceInstructions) {
            record._instructions = std::move(instructions);
            markML(record, record._instructions);
        }
        return record;
    };
    const auto nothingFound = [&] {
        if (!force)
            return *this;
        record._ingredients.clear();
        record._instructions.clear();
        record.setIsML(isMLFlag().value_or(false));
        return record;
    };
    if (newerSystem) {
        const auto sections = PageSections::of(items);
        const NiMo nimo(0, sections.items, [] { return false; });
        auto candidates = withoutCopies(withinSections(nimo.candidates(), sections));
        if (candidates.size() >= 2)
            candidates = {merged(candidates)};
        if (candidates.isEmpty())
            return nothingFound();
        const auto& chosen = candidates.first();
        return found(nimoLines(chosen->ingredients),
                     nimoLines(fromRecipeHeading(chosen->instructions, title(), sections.items)));
    }
    Machinist::Items labelled(items);
    const auto result = labelled.extract();
    if (!result)
        return nothingFound();
    return found(machinistLines(result->ingredients), machinistLines(result->instructions));
}

} // namespace pantry

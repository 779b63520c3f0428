#include "framework/extraction/Pantry.h"

#include "framework/extraction/Machinist.h"
#include "framework/extraction/NiMo.h"
#include "framework/text/CharacterSet.h"
#include "framework/text/StringHelpers.h"

#include <QRegularExpression>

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
        const NiMo nimo(0, items, [] { return false; });
        auto candidates = nimo.candidates();
        if (candidates.size() >= 2)
            candidates = {merged(candidates)};
        if (candidates.isEmpty())
            return nothingFound();
        const auto& chosen = candidates.first();
        return found(nimoLines(chosen->ingredients), nimoLines(chosen->instructions));
    }
    Machinist::Items labelled(items);
    const auto result = labelled.extract();
    if (!result)
        return nothingFound();
    return found(machinistLines(result->ingredients), machinistLines(result->instructions));
}

} // namespace pantry

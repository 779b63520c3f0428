#include "framework/extraction/NiMo.h"

#include <algorithm>
#include <limits>

namespace pantry {

namespace {

using PredictionPtr = NiMo::PredictionPtr;
using CandidatePtr = NiMo::CandidatePtr;

QString bestLabel(const PredictionPtr& prediction)
{
    const auto best = topScoredLabel(prediction->hypotheses->data);
    return best ? best->first : NiMo::Label::ignore;
}

bool isRuleHeading(const PredictionPtr& prediction)
{
    const auto best = topScoredLabel(prediction->hypotheses->data);
    return best && best->first == NiMo::Label::title && best->second == 2.0;
}

std::optional<double> rawScore(const PredictionPtr& prediction, const QString& label)
{
    const auto& data = prediction->hypotheses->data;
    if (!data.contains(label))
        return std::nullopt;
    return data.value(label);
}

std::optional<double> contentScore(const PredictionPtr& prediction, const QString& label)
{
    const auto scores = NiMo::Hypotheses::renormalized(prediction->hypotheses->data);
    if (!scores.contains(label))
        return std::nullopt;
    return scores.value(label);
}

bool above(const std::optional<double>& score, double threshold)
{
    return score && *score > threshold;
}

QString tagOf(const PredictionPtr& prediction)
{
    return prediction->item.path.section(QLatin1Char('/'), -1);
}

constexpr qint64 noLimit = std::numeric_limits<qint64>::max();

} // namespace

std::optional<QString> NiMo::bestPath(const QString& label)
{
    QList<std::pair<QString, double>> pairs;
    for (const auto& prediction : std::as_const(predictions_)) {
        if (bestLabel(prediction) != label)
            continue;
        for (const auto& scores : prediction->hypotheses->subdata) {
            if (scores.contains(label))
                pairs.append({prediction->item.path, scores.value(label)});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QMap<QString, double> totals;
    for (qsizetype position = 0; position < pairs.size(); ++position) {
        if (position >= 5 && pairs[position].second < 0.999)
            break;
        totals[pairs[position].first] += pairs[position].second;
    }
    const auto dominant = topScoredLabel(totals);
    if (!dominant)
        return std::nullopt;
    paths_.insert(label, dominant->first);
    return dominant->first;
}

QList<NiMo::PredictionPtr> NiMo::predictions(const QString& label)
{
    const auto path = bestPath(label);
    if (!path)
        return {};
    QList<PredictionPtr> result;
    for (const auto& prediction : std::as_const(predictions_)) {
        if (prediction->item.path == *path && bestLabel(prediction) == label) {
            result.append(prediction);
            usedIndexes_.insert(prediction->index);
        }
    }
    return result;
}

QList<NiMo::PredictionPtr> NiMo::extendIngredients(const QList<PredictionPtr>& list)
{
    if (list.isEmpty())
        return {};
    const QString path = paths_.value(Label::ingredient);
    const QString style = list.first()->styleKey();
    const bool oneStyle = std::all_of(list.begin(), list.end(), [&](const auto& p) { return p->styleKey() == style; });
    if (oneStyle) {
        QList<PredictionPtr> group;
        for (const auto& prediction : std::as_const(predictions_)) {
            if (prediction->styleKey() == style)
                group.append(prediction);
        }
        const bool allLikely = std::all_of(
            group.begin(), group.end(), [](const auto& p) { return above(contentScore(p, Label::ingredient), 0.02); });
        if (allLikely) {
            for (const auto& prediction : group)
                usedIndexes_.insert(prediction->index);
            return group;
        }
    }
    const auto takes = [&](const PredictionPtr& neighbour) {
        return neighbour && neighbour->item.path == path && !usedIndexes_.contains(neighbour->index) &&
               above(contentScore(neighbour, Label::ingredient), 0.2);
    };
    QList<PredictionPtr> result;
    for (const auto& x : list) {
        if (auto before = x->prev.lock(); takes(before)) {
            usedIndexes_.insert(before->index);
            result.append(before);
        }
        result.append(x);
        if (auto after = x->next.lock(); takes(after)) {
            usedIndexes_.insert(after->index);
            result.append(after);
        }
    }
    return result;
}

QList<NiMo::PredictionPtr> NiMo::extendInstructions(const QList<PredictionPtr>& list)
{
    if (list.isEmpty())
        return {};
    const QString path = paths_.value(Label::instruction);
    const auto free = [&](const PredictionPtr& neighbour) {
        return neighbour && neighbour->item.path == path && !usedIndexes_.contains(neighbour->index);
    };
    QList<PredictionPtr> result;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto& x = list[i];
        const auto before = x->prev.lock();
        if (i == 0) {
            if (free(before) && above(rawScore(before, Label::instruction), 0.4)) {
                usedIndexes_.insert(before->index);
                result.append(before);
            }
        } else if (free(before) && before->index == list[i - 1]->index + 1 &&
                   above(contentScore(before, Label::instruction), 0.2)) {
            usedIndexes_.insert(before->index);
            result.append(before);
        }
        result.append(x);
        if (i == list.size() - 1) {
            const auto after = x->next.lock();
            if (free(after) && above(rawScore(after, Label::instruction), 0.4)) {
                usedIndexes_.insert(after->index);
                result.append(after);
            }
        }
    }
    return result;
}

namespace {

QList<NiMo::Block> blocksOf(const QList<PredictionPtr>& ingredients, const QList<PredictionPtr>& instructions)
{
    QList<std::pair<QString, PredictionPtr>> tagged;
    for (const auto& p : ingredients)
        tagged.append({NiMo::Label::ingredient, p});
    for (const auto& p : instructions)
        tagged.append({NiMo::Label::instruction, p});
    std::stable_sort(tagged.begin(), tagged.end(),
                     [](const auto& a, const auto& b) { return a.second->index < b.second->index; });
    QList<NiMo::Block> blocks;
    for (const auto& [label, prediction] : tagged) {
        if (blocks.isEmpty() || blocks.last().label != label ||
            prediction->index > blocks.last().items.last()->index + 3)
            blocks.append({label, {prediction}});
        else
            blocks.last().items.append(prediction);
    }
    return blocks;
}

// Pairs ingredient runs with instruction runs: ingredients above their instructions, or the
// other way round.
QList<CandidatePtr> paired(const QList<NiMo::Block>& blocks, bool ingredientsFirst)
{
    QList<CandidatePtr> result;
    QList<PredictionPtr> ingredients;
    QList<PredictionPtr> instructions;
    const auto pair = [&] {
        if (!ingredients.isEmpty() && !instructions.isEmpty()) {
            result.append(std::make_shared<NiMo::Candidate>(ingredients, instructions));
            ingredients.clear();
            instructions.clear();
        }
    };
    for (const auto& block : blocks) {
        const bool isIngredient = block.label == NiMo::Label::ingredient;
        if (isIngredient && ingredientsFirst) {
            pair();
            instructions.clear();
        } else if (!isIngredient && !ingredientsFirst) {
            pair();
            ingredients.clear();
        }
        (isIngredient ? ingredients : instructions) += block.items;
    }
    pair();
    return result;
}

} // namespace

void NiMo::buildCandidates()
{
    const auto ingredients0 = predictions(Label::ingredient);
    const auto instructions0 = predictions(Label::instruction);
    const auto ingredients = extendIngredients(ingredients0);
    const auto instructions = extendInstructions(instructions0);
    const auto blocks = blocksOf(ingredients, instructions);
    const auto first = paired(blocks, true);
    const auto second = paired(blocks, false);
    QList<CandidatePtr> chosen = second.size() > first.size() ? second : first;
    if (first.size() == 1 && second.size() == 1)
        chosen = {Candidate::compare(first.first(), second.first())};
    usedIndexes_.clear();
    for (const auto& candidate : chosen) {
        for (const auto& p : candidate->ingredients + candidate->instructions)
            usedIndexes_.insert(p->index);
    }
    if (chosen.isEmpty()) {
        candidates_.clear();
        return;
    }
    if (chosen.size() == 1) {
        QList<PredictionPtr> h1;
        QList<PredictionPtr> h2;
        for (const auto& heading : std::as_const(titleCandidates_)) {
            const QString tag = tagOf(heading);
            if (tag == QLatin1String("h1"))
                h1.append(heading);
            else if (tag == QLatin1String("h2"))
                h2.append(heading);
        }
        if (h1.size() == 1)
            chosen.first()->title = h1.first()->item.text;
        else if (h2.size() == 1)
            chosen.first()->title = h2.first()->item.text;
    } else {
        chosen = splitByTitles(chosen);
    }
    for (const auto& candidate : chosen) {
        pruneSectionTitles(candidate->ingredients);
        pruneSectionTitles(candidate->instructions);
    }
    candidates_ = chosen;
}

QList<NiMo::CandidatePtr> NiMo::splitByTitles(const QList<CandidatePtr>& candidates)
{
    const qsizetype gaps = candidates.size() - 1;
    QMap<QString, QList<PredictionPtr>> byStyle;
    QMap<QString, QList<PredictionPtr>> byPath;
    for (qsizetype k = 1; k < candidates.size(); ++k) {
        const qint64 from = candidates[k - 1]->ingredients.last()->index + 1;
        const qint64 to = candidates[k]->ingredients.first()->index;
        for (qint64 position = std::max<qint64>(from, 0); position <= to && position < predictions_.size();
             ++position) {
            const auto& prediction = predictions_[position];
            const auto& heading = prediction->title;
            if (heading && isRuleHeading(heading) && tagOf(heading).startsWith(QLatin1Char('h'))) {
                byStyle[heading->styleKey()].append(prediction);
                byPath[heading->item.path].append(prediction);
            }
        }
    }
    const auto firstKept = [&](const QMap<QString, QList<PredictionPtr>>& tally) -> std::optional<QString> {
        for (auto it = tally.begin(); it != tally.end(); ++it) {
            if (it.value().size() == gaps)
                return it.key();
        }
        return std::nullopt;
    };
    std::optional<QString> styleKey = firstKept(byStyle);
    std::optional<QString> path;
    if (!styleKey) {
        path = firstKept(byPath);
        if (!path) {
            const std::optional<QString> k1 = byStyle.isEmpty() ? std::nullopt : std::optional(byStyle.firstKey());
            const std::optional<QString> k2 = byPath.isEmpty() ? std::nullopt : std::optional(byPath.firstKey());
            if (k1 && (!k2 || byStyle.value(*k1).size() >= byPath.value(*k2).size()))
                styleKey = k1;
            else
                path = k2;
        }
    }
    if (styleKey || path)
        markTitleCandidates(styleKey, path);

    QList<std::pair<qint64, qint64>> ranges;
    qint64 start = 0;
    for (const auto& prediction : std::as_const(predictions_)) {
        if (prediction->isTitleCandidate) {
            ranges.append({start, prediction->index});
            start = prediction->index;
        }
    }
    ranges.append({start, noLimit});

    QList<CandidatePtr> pieces;
    for (const auto& candidate : candidates) {
        for (const auto& [low, high] : ranges) {
            const auto inRange = [&, low = low, high = high](const QList<PredictionPtr>& list) {
                QList<PredictionPtr> out;
                for (const auto& p : list) {
                    if (p->index >= low && p->index < high)
                        out.append(p);
                }
                return out;
            };
            auto piece = std::make_shared<Candidate>(inRange(candidate->ingredients), inRange(candidate->instructions));
            if (piece->hasIngredients() || piece->hasInstructions())
                pieces.append(piece);
        }
    }
    for (const auto& piece : pieces) {
        QList<PredictionPtr> sorted = piece->ingredients + piece->instructions;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a->index < b->index; });
        for (PredictionPtr walk = sorted.first(); walk; walk = walk->prev.lock()) {
            if (walk->isTitleCandidate) {
                piece->titleIndex_ = walk->index;
                piece->title = walk->title ? std::optional(walk->title->item.text) : std::nullopt;
                break;
            }
        }
    }
    qint64 limit = noLimit;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        const auto& piece = *it;
        const auto below = [limit](QList<PredictionPtr>& list) {
            list.erase(std::remove_if(list.begin(), list.end(), [limit](const auto& p) { return p->index >= limit; }),
                       list.end());
        };
        below(piece->ingredients);
        below(piece->instructions);
        if (const auto startIndex = piece->startIndex())
            limit = *startIndex;
    }
    QList<CandidatePtr> result;
    for (const auto& piece : pieces) {
        if (!piece->hasIngredients() && !piece->hasInstructions())
            continue;
        piece->updateTitle(true);
        result.append(piece);
    }
    return result;
}

void NiMo::markTitleCandidates(const std::optional<QString>& styleKey, const std::optional<QString>& path)
{
    for (const auto& prediction : std::as_const(predictions_)) {
        const auto& heading = prediction->title;
        if (!heading)
            continue;
        if ((styleKey && heading->styleKey() == *styleKey) || (path && heading->item.path == *path))
            prediction->isTitleCandidate = true;
    }
}

} // namespace pantry

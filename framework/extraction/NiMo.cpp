/*
 * Turns the text blocks of a page into labelled, linked predictions from which recipe candidates
 * are grouped. The constructor votes on one language, gives each block its scores by rule or by
 * model, then drops ignored blocks and hangs headings on the block that follows them. The vote has
 * to come before the scoring, because both the model and the cache key depend on the language.
 * Scores and loaded models are kept process-wide, each behind its own mutex, while the predictions
 * are shared objects whose headings later steps change in place.
 */
#include "framework/extraction/NiMo.h"

#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/log/Log.h"
#include "platform/ml/TextClassifier.h"

#include <QCache>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <algorithm>

namespace pantry {

namespace {

bool hasLetter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // QString holds UTF-16, so a letter beyond the basic plane arrives as two units, neither
        // of which is a letter by itself. Joining the pair, and stepping over its second half,
        // lets such text count as having letters.
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        if (QChar::isLetter(c))
            return true;
    }
    return false;
}

// A step's label before its text ("Step 5: Cool…", "Schritt 2 – Den Teig…") tells nothing of
// the step, and makes the model take it for a heading or an info line.
QString withoutStepLabel(const QString& sentence)
{
    // The lookahead demands a letter after the label, so "Step 5: Cool" loses its label while a
    // bare "Step 5" or "Step 5: 200 g" stays whole and is never cut down to nothing or to a
    // number.
    static const QRegularExpression label(
        QStringLiteral("^(?:step|stap|schritt|étape|etape|passo|paso|fase|trin|steg|vaihe)\\s*\\d+\\s*[:.)\\-–]?\\s+(?=\\p{L})"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const auto match = label.match(sentence);
    // The pattern is anchored at the start, so the matched length is also where the remaining text
    // begins: 8 characters for "Step 5: Cool".
    return match.hasMatch() ? sentence.mid(match.capturedLength()) : sentence;
}

// Takes what follows the last slash, so "div/ul/li" gives "li"; a path without a slash is returned
// whole, and an empty one gives an empty tag.
QString tagOf(const PantryDataItem& item)
{
    return item.path.section(QLatin1Char('/'), -1);
}

QString bestLabelOf(const NiMo::Scores& scores)
{
    const auto best = topScoredLabel(scores);
    return best ? best->first : NiMo::Label::ignore;
}

// Sorts its own copy, leaving the caller's list in order. Being stable, it keeps blocks of equal
// index in the order they were passed.
QList<NiMo::PredictionPtr> byIndex(QList<NiMo::PredictionPtr> predictions)
{
    std::stable_sort(predictions.begin(), predictions.end(),
                     [](const auto& a, const auto& b) { return a->index < b->index; });
    return predictions;
}

std::optional<QString> titleText(const NiMo::PredictionPtr& prediction)
{
    if (!prediction->title)
        return std::nullopt;
    return prediction->title->item.text;
}

} // namespace

// ---- Hypotheses ----------------------------------------------------------------------------

NiMo::Hypotheses::Hypotheses(qint64 count, Scores data, QList<Scores> subdata)
    : count(count), data(std::move(data)), subdata(std::move(subdata))
{
}

NiMo::HypothesesPtr NiMo::Hypotheses::single(const Scores& data)
{
    return std::make_shared<const Hypotheses>(1, data, QList<Scores>{data});
}

// The score 2.0 lies above any probability and marks a label set by rule. The map has a single
// entry, which is how combined() recognises a part without real model scores.
const NiMo::HypothesesPtr& NiMo::Hypotheses::ignore()
{
    static const HypothesesPtr shared = std::make_shared<const Hypotheses>(0, Scores{{Label::ignore, 2.0}},
                                                                           QList<Scores>{Scores{{Label::ignore, 2.0}}});
    return shared;
}

// Same form as ignore(). linkPredictions() compares the score with exactly 2.0 to tell these
// headings from blocks the model itself labelled as titles, so both places must change together.
const NiMo::HypothesesPtr& NiMo::Hypotheses::sectionTitle()
{
    static const HypothesesPtr shared =
        std::make_shared<const Hypotheses>(0, Scores{{Label::title, 2.0}}, QList<Scores>{Scores{{Label::title, 2.0}}});
    return shared;
}

// Takes the ignore and title shares out and spreads them over the other labels. With ignore 0.3,
// title 0.2 and ingredient 0.5, s is 0.5 and the ingredient score doubles to 1.0.
NiMo::Scores NiMo::Hypotheses::renormalized(Scores scores)
{
    const double a = scores.value(Label::ignore, 0.0);
    const double b = scores.value(Label::title, 0.0);
    scores.insert(Label::ignore, 0.0);
    scores.insert(Label::title, 0.0);
    const double s = a + b;
    // Near 1 the divisor almost vanishes: at s = 0.95 a leftover 0.05 would be blown up twentyfold
    // into a certain label. From 0.9 upwards the small scores are therefore left as they are.
    if (s > 0 && s < 0.9) {
        for (auto& score : scores)
            score *= 1.0 / (1.0 - s);
    }
    return scores;
}

// Merges the scores of a text's sentences. Parts with at most one label are left out; if nothing
// else remains, the result is a title when one of them was a title, and otherwise ignore, which
// also covers an empty list.
NiMo::HypothesesPtr NiMo::Hypotheses::combined(const QList<HypothesesPtr>& parts)
{
    QList<HypothesesPtr> kept;
    for (const auto& part : parts) {
        if (part->data.size() > 1)
            kept.append(part);
    }
    if (kept.isEmpty()) {
        const bool titled = std::any_of(parts.begin(), parts.end(),
                                        [](const auto& part) { return bestLabelOf(part->data) == Label::title; });
        return std::make_shared<const Hypotheses>(titled ? *sectionTitle() : *ignore());
    }
    // A lone sentence keeps its raw scores, so ignore or title can still win here, unlike in the
    // averaged case below.
    if (kept.size() == 1)
        return std::make_shared<const Hypotheses>(kept.first()->count, kept.first()->data,
                                                  QList<Scores>{kept.first()->data});
    // Each label is averaged over the sentences that scored it, not over all of them: 0.8 and 0.4
    // give 0.6, whereas a label found in just one sentence keeps that score undiluted.
    QMap<QString, QList<double>> perLabel;
    QList<Scores> subdata;
    qint64 count = 0;
    for (const auto& part : kept) {
        const Scores r = renormalized(part->data);
        subdata.append(r);
        for (auto it = r.begin(); it != r.end(); ++it)
            perLabel[it.key()].append(it.value());
        count += part->count;
    }
    Scores data;
    for (auto it = perLabel.begin(); it != perLabel.end(); ++it) {
        double sum = 0;
        for (double score : it.value())
            sum += score;
        data.insert(it.key(), sum / double(it.value().size()));
    }
    // renormalized() put both keys in with 0, so they are present in every part; removing them
    // keeps them out of the merged result, though subdata still has them.
    data.remove(Label::title);
    data.remove(Label::ignore);
    return std::make_shared<const Hypotheses>(count, data, subdata);
}

// ---- Prediction and candidate --------------------------------------------------------------

NiMo::Prediction::Prediction(PantryDataItem item, HypothesesPtr hypotheses)
    : item(std::move(item)), hypotheses(std::move(hypotheses))
{
}

NiMo::Candidate::Candidate(QList<PredictionPtr> ingredients, QList<PredictionPtr> instructions)
    : ingredients(std::move(ingredients)), instructions(std::move(instructions))
{
}

// The smallest index among the blocks and the title, in whatever order the lists are. Empty only
// when the candidate has neither blocks nor a title index.
std::optional<qint64> NiMo::Candidate::startIndex() const
{
    std::optional<qint64> first;
    for (const auto& list : {ingredients, instructions}) {
        for (const auto& prediction : list) {
            if (!first || prediction->index < *first)
                first = prediction->index;
        }
    }
    if (first && titleIndex_)
        return std::min(*first, *titleIndex_);
    return first ? first : titleIndex_;
}

QString NiMo::Candidate::ingredientsString() const
{
    return joinedText(ingredients);
}

QString NiMo::Candidate::instructionsString() const
{
    return joinedText(instructions);
}

// Walks back from the candidate's earliest block, that block included, to the nearest one marked
// as a title candidate. The title becomes the heading attached to that block, not the block's own
// text. When no block is marked, the title and its index stay as they were.
void NiMo::Candidate::updateTitle(bool clearingFirstHeading)
{
    const auto sorted = byIndex(ingredients + instructions);
    if (sorted.isEmpty())
        return;
    PredictionPtr marked;
    for (PredictionPtr walk = sorted.first(); walk; walk = walk->prev.lock()) {
        if (walk->isTitleCandidate) {
            marked = walk;
            break;
        }
    }
    if (!marked)
        return;
    titleIndex_ = marked->index;
    title = titleText(marked);
    // Without this the recipe's title would appear again as a "# " line at the top of
    // joinedText(). The prediction is shared, so its heading disappears for every holder of it.
    if (clearingFirstHeading && titleText(sorted.first()) == title)
        sorted.first()->title.reset();
}

// Picks the candidate whose sentences score higher on the part in which the two differ:
// instructions when the ingredients are equal, ingredients otherwise. Both pointers must be set,
// and a tie goes to a.
NiMo::CandidatePtr NiMo::Candidate::compare(const CandidatePtr& a, const CandidatePtr& b)
{
    const auto equalLists = [](const QList<PredictionPtr>& x, const QList<PredictionPtr>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const auto& p, const auto& q) { return *p == *q; });
    };
    const bool byInstructions = equalLists(a->ingredients, b->ingredients);
    const QString& label = byInstructions ? Label::instruction : Label::ingredient;
    QList<std::pair<int, double>> pairs;
    for (int side = 0; side < 2; ++side) {
        const auto& candidate = side == 0 ? a : b;
        for (const auto& prediction : byInstructions ? candidate->instructions : candidate->ingredients) {
            for (const auto& scores : prediction->hypotheses->subdata)
                pairs.append({side, scores.value(label, 0.0)});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    double totals[2] = {0, 0};
    bool counted[2] = {false, false};
    for (qsizetype position = 0; position < pairs.size(); ++position) {
        // The five best sentences of both sides together count, and beyond them only those of at
        // least 0.95. With a at 0.97, 0.96, 0.9 and b at 0.99, 0.98, 0.96, the sixth score, 0.9,
        // ends the loop; the totals are 1.93 and 2.93, so b wins.
        if (position >= 5 && pairs[position].second < 0.95)
            break;
        totals[pairs[position].first] += pairs[position].second;
        counted[pairs[position].first] = true;
    }
    if (!counted[0] && !counted[1])
        return a;
    return totals[1] > totals[0] ? b : a;
}

// Blocks are compared by content and index rather than by pointer, so candidates built from
// separate prediction objects can be equal. Lists of different length are unequal.
bool operator==(const NiMo::Candidate& a, const NiMo::Candidate& b)
{
    const auto equalLists = [](const QList<NiMo::PredictionPtr>& x, const QList<NiMo::PredictionPtr>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const auto& p, const auto& q) { return *p == *q; });
    };
    return a.title == b.title && equalLists(a.ingredients, b.ingredients) && equalLists(a.instructions, b.instructions);
}

namespace {

// The map is ordered by label, so equal maps feed the same sequence whatever their making.
size_t hashScores(const NiMo::Scores& scores, size_t seed)
{
    for (auto it = scores.cbegin(); it != scores.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return seed;
}

// The length goes in first, so that moving a block from the end of the ingredients to the start of
// the instructions changes the sequence hashed for a candidate.
size_t hashPredictions(const QList<NiMo::PredictionPtr>& predictions, size_t seed)
{
    seed = qHashMulti(seed, predictions.size());
    for (const auto& prediction : predictions)
        seed = qHash(*prediction, seed);
    return seed;
}

} // namespace

size_t qHash(const NiMo::Hypotheses& hypotheses, size_t seed)
{
    seed = hashScores(hypotheses.data, seed);
    seed = qHashMulti(seed, hypotheses.subdata.size());
    for (const auto& scores : hypotheses.subdata)
        seed = hashScores(scores, seed);
    return seed;
}

size_t qHash(const NiMo::Prediction& prediction, size_t seed)
{
    return qHashMulti(seed, prediction.index, prediction.item.text, prediction.item.path, prediction.item.classes);
}

// A missing title hashes like an empty one although the two compare unequal. That costs at most a
// collision; equal candidates still get equal hashes.
size_t qHash(const NiMo::Candidate& candidate, size_t seed)
{
    seed = qHashMulti(seed, candidate.title.value_or(QString()));
    return hashPredictions(candidate.instructions, hashPredictions(candidate.ingredients, seed));
}

// ---- Cache ---------------------------------------------------------------------------------

struct NiMo::Cache::State {
    // QCache reorders its entries by use even on a lookup, so reading needs this lock just as
    // writing does.
    mutable QMutex mutex;
    // Entries are inserted at the default cost of 1, which makes the capacity a plain number of
    // texts.
    mutable QCache<QString, HypothesesPtr> entries{capacity};
};

NiMo::Cache::Cache() : state_(std::make_unique<State>())
{
}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
NiMo::Cache::~Cache() = default;

NiMo::Cache& NiMo::Cache::shared()
{
    static Cache cache;
    return cache;
}

NiMo::HypothesesPtr NiMo::Cache::get(const QString& text, const QString& language) const
{
    QMutexLocker lock(&state_->mutex);
    const auto* found = state_->entries.object(language + QLatin1Char(':') + text);
    // The pointer belongs to the cache, and a later insert may delete what it points to. The
    // shared pointer is therefore copied while the lock is still held.
    return found ? *found : nullptr;
}

void NiMo::Cache::set(const HypothesesPtr& hypotheses, const QString& text, const QString& language)
{
    QMutexLocker lock(&state_->mutex);
    // QCache takes ownership of the allocated pointer and replaces an existing entry under the
    // same key.
    state_->entries.insert(language + QLatin1Char(':') + text, new HypothesesPtr(hypotheses));
}

void NiMo::Cache::clear()
{
    QMutexLocker lock(&state_->mutex);
    state_->entries.clear();
}

// ---- Models and classification -------------------------------------------------------------

namespace {

QMutex& modelMutex()
{
    static QMutex mutex;
    return mutex;
}

// Use the returned reference only while holding modelMutex(); the map has no lock of its own.
QMap<QString, MLModel>& loadedModels()
{
    static QMap<QString, MLModel> models;
    return models;
}

// The lock is held during loading, so a second thread asking for the same model waits instead of
// loading it again. A failed load is stored too and is not retried until resetModels().
MLModel modelNamed(const QString& name)
{
    QMutexLocker lock(&modelMutex());
    auto& models = loadedModels();
    auto found = models.find(name);
    if (found == models.end())
        found = models.insert(name, ML::loadModel(name));
    return found.value();
}

} // namespace

MLModel NiMo::model(const QString& language, bool newerSystem)
{
    if (newerSystem) {
        // When "base" can't be loaded, the newer system falls through to the per-language models.
        if (auto base = modelNamed(QStringLiteral("base")))
            return base;
    }
    static const QStringList own = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                    QStringLiteral("it")};
    return modelNamed(own.contains(language) ? language : QStringLiteral("en"));
}

// Leaves the score cache alone: texts already classified can still return the old models' scores
// until Cache::clear() is called.
void NiMo::resetModels()
{
    QMutexLocker lock(&modelMutex());
    loadedModels().clear();
}

// Looks up the whole text first, then scores it sentence by sentence and merges the parts with
// combined(). Sentences go through the same cache, so one repeated in several texts can be reused
// without asking the model again.
NiMo::HypothesesPtr NiMo::classify(const QString& text, const QString& language)
{
    const auto classifier = model(language);
    // This result is not cached, so the text can still be scored once a model is available.
    if (!classifier)
        return std::make_shared<const Hypotheses>(*Hypotheses::ignore());
    auto& cache = Cache::shared();
    if (auto cached = cache.get(text, language))
        return cached;
    HypothesesPtr result;
    if (!hasLetter(text)) {
        result = Hypotheses::ignore();
    } else {
        QList<HypothesesPtr> parts;
        for (const auto& sentence : ML::sentences(text, language)) {
            // A step's number split off as a sentence of its own ("2.") reads as an amount, and
            // would make the step half an ingredient.
            if (!hasLetter(sentence))
                continue;
            const QString words = withoutStepLabel(sentence);
            auto scores = cache.get(words, language);
            if (!scores) {
                scores = Hypotheses::single(classifier->labelHypotheses(words, 6));
                cache.set(scores, words, language);
            }
            parts.append(scores);
        }
        result = Hypotheses::combined(parts);
    }
    // If a sentence equals the whole text, both share one key, and the combined result replaces
    // the entry the loop made.
    cache.set(result, text, language);
    return result;
}

// Detects the language from this text alone, unlike the constructor, which uses the language voted
// for the whole page.
QString NiMo::label(const QString& text)
{
    const auto hypotheses = classify(text, ML::textLanguage(text));
    return bestLabelOf(hypotheses->data);
}

// Puts a block's heading on a line of its own before it, as in "# Dough" followed by "200 g
// flour". Only the directly attached heading is written, not a heading above that one.
QString NiMo::joinedText(const QList<PredictionPtr>& predictions)
{
    QStringList lines;
    for (const auto& prediction : predictions) {
        if (prediction->title)
            lines.append(QStringLiteral("# ") + prediction->title->item.text);
        lines.append(prediction->item.text);
    }
    return lines.join(QLatin1Char('\n'));
}

// Any two-character tag beginning with a lowercase h counts. Class names are matched as substrings
// regardless of case, so "recipe-Header" is a heading through "head".
bool NiMo::isHeading(const Prediction& prediction)
{
    const QString tag = tagOf(prediction.item);
    if (tag.size() == 2 && tag.startsWith(QLatin1Char('h')))
        return true;
    const QString classes = prediction.item.classes.toLower();
    return classes.contains(QLatin1String("head")) || classes.contains(QLatin1String("title")) ||
           classes.contains(QLatin1String("section-name"));
}

// Keeps headings only when those after the first block all share one path, which suggests real
// sections. With "div/h1" on the first block and "div/h3" on two later ones, the h1 goes and both
// h3 stay. Mixed paths, or a heading on the first block alone, clear everything. The shared
// predictions are changed in place.
void NiMo::pruneSectionTitles(const QList<PredictionPtr>& predictions)
{
    QList<PredictionPtr> all;
    QList<PredictionPtr> rest;
    QSet<QString> restPaths;
    for (qsizetype i = 0; i < predictions.size(); ++i) {
        if (!predictions[i]->title)
            continue;
        all.append(predictions[i]->title);
        if (i > 0) {
            rest.append(predictions[i]->title);
            restPaths.insert(predictions[i]->title->item.path);
        }
    }
    const auto removeWhere = [&](const std::function<bool(const Prediction&)>& test) {
        for (const auto& prediction : predictions) {
            if (prediction->title && test(*prediction->title))
                prediction->title.reset();
        }
    };
    // A single heading further down is kept only if its tag starts with h. The size check on
    // restPaths comes first because it guarantees that rest has a first element.
    if (all.size() == 1 && restPaths.size() == 1 && !tagOf(rest.first()->item).startsWith(QLatin1Char('h'))) {
        removeWhere([](const Prediction&) { return true; });
    } else if (!rest.isEmpty() && restPaths.size() == 1) {
        const QString path = *restPaths.begin();
        removeWhere([&](const Prediction& title) { return title.item.path != path; });
    } else {
        removeWhere([](const Prediction&) { return true; });
    }
}

// ---- Construction --------------------------------------------------------------------------

NiMo::NiMo(qint64 token, const QList<PantryDataItem>& items, const std::function<bool()>& cancelled) : token_(token)
{
    // One shared, empty set of scores ensures that no prediction has a null hypotheses pointer,
    // even when cancellation leaves some unclassified.
    const auto empty = std::make_shared<const Hypotheses>(0, Scores(), QList<Scores>{Scores()});
    for (const auto& item : items)
        predictions_.append(std::make_shared<Prediction>(item, empty));
    for (qsizetype i = 0; i < predictions_.size(); ++i) {
        predictions_[i]->index = i;
        // linkPredictions() renumbers index after dropping blocks, whereas position keeps the
        // place in the given list.
        predictions_[i]->position = i;
    }
    voteLanguage(items);
    for (const auto& prediction : std::as_const(predictions_)) {
        if (cancelled())
            continue;
        // The letter test precedes the heading test, so a heading tag around "***" is ignored
        // instead of becoming a section title. Neither case asks the model.
        if (!hasLetter(prediction->item.text))
            prediction->hypotheses = Hypotheses::ignore();
        else if (isHeading(*prediction))
            prediction->hypotheses = Hypotheses::sectionTitle();
        else
            prediction->hypotheses = classify(prediction->item.text, language_);
    }
    // Returning before the linking leaves the predictions as an unfiltered list and the candidates
    // empty.
    if (cancelled()) {
        platform::Log::info(QStringLiteral("CANCELLED"));
        return;
    }
    linkPredictions();
}

namespace {

// Blank lines make no item, so positions count only lines with text. The items have no path or
// classes, hence isHeading() finds no headings among them.
QList<PantryDataItem> itemsOfLines(const QString& text)
{
#ifndef NDEBUG
    // Page text stays out of the log of a release build.
    for (const auto& line : text.split(QLatin1Char('\n')))
        platform::Log::info(line);
#endif
    QList<PantryDataItem> items;
    for (const auto& piece : text.split(QLatin1Char('\n'))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            items.append({QString(), trimmed, QString()});
    }
    return items;
}

} // namespace

NiMo::NiMo(const QString& text) : NiMo(0, itemsOfLines(text), [] { return false; })
{
}

const std::shared_ptr<platform::Queue>& NiMo::queue()
{
    if (!queue_)
        queue_ = platform::Queue::serial(QStringLiteral("recipe.Nimo.NiMo"));
    return queue_;
}

void NiMo::wait()
{
    if (platform::Queue::main().isCurrent()) {
        qCWarning(lcExtraction) << "NiMo::wait() was called on the main queue, which it waits for";
        return;
    }
    // The queue is serial: a block added now runs after everything added before it.
    auto done = std::make_shared<QSemaphore>();
    // Both blocks hold the semaphore by shared pointer, so it outlives the waiting call even if
    // that call returns while release() is still finishing.
    queue()->async([done] { platform::Queue::main().async([done] { done->release(); }); });
    done->acquire();
}

// Works on the caller's own prediction objects, overwriting their indexes and links. No language
// vote takes place, so language() stays "en".
NiMo NiMo::fromScored(QList<PredictionPtr> predictions)
{
    NiMo nimo;
    nimo.predictions_ = std::move(predictions);
    for (qsizetype i = 0; i < nimo.predictions_.size(); ++i)
        nimo.predictions_[i]->index = i;
    nimo.linkPredictions();
    return nimo;
}

void NiMo::voteLanguage(const QList<PantryDataItem>& items)
{
    QMap<QString, int> counts;
    for (const auto& item : items) {
        if (counts.size() >= 20)
            break;
        if (const auto code = ML::bestLanguage(item.text))
            counts[*code] += 1;
    }
    int best = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // The map runs in key order and only a higher count replaces the leader, so a tie between
        // "de" and "en" goes to "de". Without any votes the default "en" remains.
        if (it.value() > best) {
            best = it.value();
            language_ = it.key();
        }
    }
}

// Goes backwards so that the block a heading belongs to is already known when the heading is met.
// Stacked headings form a chain: for "Cake", "Dough", "200 g flour", the flour gets "Dough" as its
// title and "Dough" gets "Cake". Ignored blocks in between don't break the chain.
void NiMo::linkPredictions()
{
    QList<PredictionPtr> kept;
    PredictionPtr anchor;
    for (auto it = predictions_.rbegin(); it != predictions_.rend(); ++it) {
        const auto& prediction = *it;
        const auto best = topScoredLabel(prediction->hypotheses->data);
        const QString label = best ? best->first : Label::ignore;
        if (label == Label::ignore)
            continue;
        // Titles scored by the model stay below 2.0 and remain ordinary blocks. A rule-made
        // heading with no kept block after it also stays in the list, as there is nothing to
        // attach it to. Candidates are collected in reverse page order.
        if (label == Label::title && best->second == 2.0) {
            titleCandidates_.append(prediction);
            if (anchor) {
                anchor->title = prediction;
                anchor = prediction;
                continue;
            }
        }
        kept.prepend(prediction);
        anchor = prediction;
    }
    predictions_ = kept;
    // Only kept blocks are renumbered and linked, so attached headings keep their earlier index
    // and are not met when walking prev or next. The links are weak, which avoids ownership cycles
    // between neighbours.
    for (qsizetype i = 0; i < predictions_.size(); ++i) {
        predictions_[i]->index = i;
        predictions_[i]->prev = i > 0 ? predictions_[i - 1] : nullptr;
    }
    for (qsizetype i = predictions_.size() - 1; i >= 0; --i)
        predictions_[i]->next = i + 1 < predictions_.size() ? predictions_[i + 1] : nullptr;
    buildCandidates();
}

} // namespace pantry

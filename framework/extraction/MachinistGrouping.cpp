/*
 * Groups labelled lines into one ingredient list and one instruction list. extract() locates the
 * section headings, collects the ingredients, marks their indexes as used and then collects the
 * instructions, so the second pass can't take the same lines again. For each list itemsFor() calls
 * blocks(), which finds the page path where the label is most at home, joins neighbouring lines
 * into runs and keeps the runs that pass a content check. Lists without a confident line are left
 * out of the result.
 */
#include "framework/extraction/Machinist.h"

#include "framework/text/CharacterSet.h"
#include "framework/text/StringHelpers.h"
#include "platform/ml/TextClassifier.h"

#include <QMap>
#include <cmath>

namespace pantry {

namespace {

using Item = Machinist::Item;
using Run = Machinist::Items::Run;
using Entry = Machinist::Items::Entry;

// Both must equal the labels the models give, since they are compared with item labels and looked
// up among the hypotheses.
const QString ingredientLabel = QStringLiteral("ingredient");
const QString instructionLabel = QStringLiteral("instruction");

bool carries(const Item& item, const QString& label)
{
    return item.label == label || item.secondaryLabel == label;
}

double scoreFor(const Item& item, const QString& label)
{
    if (item.label == label)
        return item.score;
    if (item.secondaryLabel == label)
        return item.secondaryScore.value_or(0);
    return 0;
}

bool confident(const Item& item, const QString& label, double threshold, bool strictly)
{
    // A matching primary label decides alone; the secondary score is read only otherwise. The flag
    // settles what happens to a score exactly on the threshold.
    const auto reaches = [&](double score) { return strictly ? score > threshold : score >= threshold; };
    if (item.label == label)
        return reaches(item.score);
    return item.secondaryLabel == label && item.secondaryScore && reaches(*item.secondaryScore);
}

bool certainlyOther(const Item& item, const QString& label)
{
    // Only near certainty for the opposite list rules an item out: an instruction at 0.9999 can
    // still be carried along in an ingredient run.
    if (label == ingredientLabel)
        return confident(item, instructionLabel, 0.9999999999, true);
    if (label == instructionLabel)
        return confident(item, ingredientLabel, 0.9999999999, true);
    return false;
}

void makeTitle(Item& item)
{
    item.label = Machinist::sectionTitleLabel();
    item.score = 1.0;
    item.secondaryLabel.reset();
    item.secondaryScore.reset();
}

QString keyOf(const Item& item)
{
    return String::comparableTitle(item.text);
}

QString joined(const Run& run)
{
    QStringList texts;
    for (const auto& item : run)
        texts.append(item.text);
    return texts.join(QLatin1Char('\n'));
}

std::optional<QString> dominantPath(const QList<Item>& window, const QString& label)
{
    QMap<QString, int> groups;
    // The map sorts paths by name, so this list remembers which came first on the page. With three
    // confident items each, the earlier path wins. Without an item at 0.99 or above there is no
    // path.
    QStringList order;
    for (const auto& item : window) {
        if (!confident(item, label, 0.99, false))
            continue;
        if (!groups.contains(item.path))
            order.append(item.path);
        groups[item.path] += 1;
    }
    std::optional<QString> best;
    for (const auto& path : order) {
        if (!best || groups.value(path) > groups.value(*best))
            best = path;
    }
    return best;
}

} // namespace

void Machinist::Items::findSectionTitles()
{
    const auto& titles = titleCandidates();
    const auto startsWithAny = [](const QString& key, const QSet<QString>& words) {
        return std::any_of(words.begin(), words.end(), [&](const QString& word) { return key.startsWith(word); });
    };
    // The first title of each kind sets its index and later ones leave it alone. A key that fits
    // both ingredient and instruction words counts for ingredients, which are tested first.
    for (const auto& item : std::as_const(items)) {
        if (item.label != Machinist::sectionTitleLabel())
            continue;
        const QString key = keyOf(item);
        if (startsWithAny(key, titles.ingredients)) {
            if (!ingredientIndexCandidate)
                ingredientIndexCandidate = item.index;
        } else if (startsWithAny(key, titles.instructions)) {
            if (!instructionIndexCandidate)
                instructionIndexCandidate = item.index;
        } else if (titles.notes.contains(key)) {
            if (!notesIndexCandidate)
                notesIndexCandidate = item.index;
        } else if (titles.nutrition.contains(key)) {
            if (!nutritionIndexCandidate)
                nutritionIndexCandidate = item.index;
        }
    }
}

// Works on copies, so the relabelling below leaves items unchanged for the next call. The list it
// builds holds runs and single items, but the singles only mark cuts and are dropped before the
// content check.
QList<Entry> Machinist::Items::blocks(const QString& label, qint64 start)
{
    const auto& titles = titleCandidates();
    QList<Item> candidates;
    for (const auto& item : std::as_const(items)) {
        if (item.index >= start)
            candidates.append(item);
    }
    QList<Item> window;
    // With an ingredient heading, the path is sought among the ten items from that heading on.
    // Otherwise a start of 1 or more looks at the first ten candidates, and -1 or 0 at all of
    // them.
    if (label == ingredientLabel && ingredientIndexCandidate) {
        for (const auto& item : candidates) {
            if (item.index >= *ingredientIndexCandidate && window.size() < 10)
                window.append(item);
        }
    } else {
        window = start < 1 ? candidates : candidates.mid(0, 10);
    }
    auto path = dominantPath(window, label);
    // The search widens step by step, so lines near the start outweigh a more frequent path
    // further down the page.
    if (!path)
        path = dominantPath(start < 1 ? candidates : candidates.mid(0, 20), label);
    if (!path)
        path = dominantPath(candidates, label);
    if (path) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](const Item& item) {
                                            // Items of the label on other paths are strays.
                                            // Possible section titles stay, because a heading can
                                            // sit on another path than its lines.
                                            return carries(item, label) && item.path != *path &&
                                                   item.label != Machinist::sectionTitleLabel() &&
                                                   item.secondaryLabel != Machinist::sectionTitleLabel();
                                        }),
                         candidates.end());
    }
    static const QStringList listTags = {"p", "ul", "ol", "dl", "table"};
    static const QStringList cuttingTags = {"div", "span", "a"};
    // One well-scored item in these tags is enough to let div, span and a blocks off the path cut
    // runs in the loop below.
    const auto strong = std::count_if(candidates.begin(), candidates.end(), [&](const Item& item) {
        return listTags.contains(item.tag) && confident(item, label, 0.99, true);
    });

    QList<Entry> list;
    Run run;
    Run pending;
    std::optional<Item> previous;
    double count = 0;
    double sum = 0;
    double mean = 0;
    const auto closeRun = [&] {
        if (run.isEmpty())
            return;
        if (path) {
            // Off-path items turn into titles before the trimming below, so they fall away at the
            // run's ends and act as subheadings inside it.
            for (auto& item : run) {
                if (item.path != *path)
                    makeTitle(item);
            }
        }
        const auto isLooseTitle = [&](const Item& item) {
            return !carries(item, label) && item.label == Machinist::sectionTitleLabel();
        };
        // Trailing titles go first, so a run of titles alone empties here and adds no run. Of the
        // leading ones, the last is put back as the run's heading: T1 T2 A B T3 becomes T1, the
        // run T2 A B, and T3.
        Run trailing;
        while (!run.isEmpty() && isLooseTitle(run.last()))
            trailing.prepend(run.takeLast());
        Run leading;
        while (!run.isEmpty() && isLooseTitle(run.first()))
            leading.append(run.takeFirst());
        if (!leading.isEmpty()) {
            run.prepend(leading.takeLast());
            for (const auto& item : leading)
                list.append(Entry(item));
        }
        if (!run.isEmpty())
            list.append(Entry(run));
        for (const auto& item : trailing)
            list.append(Entry(item));
        run.clear();
    };

    for (Item item : candidates) {
        // Lines already taken as ingredients cut a run, so instructions do not join across the
        // ingredient list.
        if (usedIndexes.contains(item.index)) {
            closeRun();
            continue;
        }
        // On the instruction pass this also turns an ingredient from another path into a title.
        if ((carries(item, label) || carries(item, ingredientLabel)) && path && item.path != *path)
            makeTitle(item);
        const QString bare =
            label == instructionLabel ? String::trimming(item.text, Machinist::stepNumberTrimSet()) : item.text;
        // A step number on a line of its own, such as "2.", is skipped without closing the run.
        if (String::readsAsInteger(bare))
            continue;
        if ((!path || item.path != *path) && cuttingTags.contains(item.tag) && strong >= 1) {
            closeRun();
            continue;
        }
        if (carries(item, label)) {
            const bool runCarries =
                std::any_of(run.begin(), run.end(), [&](const Item& i) { return carries(i, label); });
            // Doubtful items held in pending join once a line of the label follows them in a run
            // that already has one. Otherwise they are discarded and the average starts afresh.
            if (runCarries) {
                run += pending;
            } else {
                count = 0;
                sum = 0;
            }
            pending.clear();
            // Consecutive numbers rescue a step the model missed: if "1. Preheat" was set aside as
            // text and "2. Mix" is an instruction, both enter the run.
            if (label == instructionLabel && previous && previous->numbered && item.numbered &&
                *previous->numbered + 1 == *item.numbered)
                run.append(*previous);
            count += 1;
            sum += scoreFor(item, label);
            mean = sum / count;
            item.label = label;
            run.append(item);
            previous.reset();
        } else if (item.label == Machinist::sectionTitleLabel()) {
            // A title right after a single doubtful item waits with it, and both join only if a
            // line of the label follows.
            if (!certainlyOther(item, label) && pending.size() == 1) {
                pending.append(item);
            } else {
                const QString key = keyOf(item);
                // A second title in a row or a known heading starts a new run. A lone unknown
                // title, such as "For the sauce", stays inside as a subheading.
                if ((!run.isEmpty() && run.last().label == Machinist::sectionTitleLabel()) ||
                    titles.ingredients.contains(key) || titles.instructions.contains(key) ||
                    titles.notes.contains(key) || titles.nutrition.contains(key))
                    closeRun();
                run.append(item);
            }
            previous.reset();
        } else if (mean > 0.95 && !certainlyOther(item, label)) {
            // After lines averaging above 0.95, one doubtful item is held instead of ending the
            // run. Scores 0.99 and 0.98 average 0.985 and allow it; resetting the mean to 0 makes
            // a second doubtful item in a row close the run.
            pending = {item};
            count = 0;
            sum = 0;
            mean = 0;
            previous.reset();
        } else {
            closeRun();
            list.append(Entry(item));
            previous = item;
        }
    }
    // Closes the last run; doubtful items still pending here are left out.
    closeRun();

    QList<Run> runs;
    for (const auto& entry : list) {
        if (const auto* found = std::get_if<Run>(&entry); found && !found->isEmpty())
            runs.append(*found);
    }
    QList<Run> kept;
    if (label == ingredientLabel) {
        for (const auto& candidate : runs) {
            const double score = ingredientScore(joined(candidate));
            // One amount among 40 words scores 0.025 and fails, two score 0.05 and pass.
            if (!std::isnan(score) && score > 0.03)
                kept.append(candidate);
        }
    }
    // Reached for instructions, and for ingredients when no run had enough amounts. The model
    // judges each run as one text, and the lower threshold is tried only if the higher one keeps
    // nothing. Without a model the result is empty.
    if (kept.isEmpty()) {
        const auto machinist = Machinist::model(language);
        for (double threshold : {0.999999, 0.99999}) {
            if (!machinist)
                break;
            for (const auto& candidate : runs) {
                const auto hypotheses = machinist->predictor->labelHypotheses(joined(candidate), 1);
                if (hypotheses.value(label, 0) > threshold)
                    kept.append(candidate);
            }
            if (!kept.isEmpty())
                break;
        }
    }
    QList<Entry> result;
    for (auto candidate : kept) {
        // A known heading such as "Zutaten" names the whole list and is no line of it. The run may
        // be empty afterwards, so itemsFor() tests for that.
        if (titles.all.contains(keyOf(candidate.first())))
            candidate.removeFirst();
        result.append(Entry(candidate));
    }
    return result;
}

QList<Item> Machinist::Items::itemsFor(const QString& label, std::optional<qint64> start)
{
    const qint64 from = start.value_or(-1);
    const auto& titles = titleCandidates();
    QList<Item> result;
    for (const auto& entry : blocks(label, from)) {
        const auto* run = std::get_if<Run>(&entry);
        // blocks() includes the start item itself. With a known heading at 12 as the start, the
        // heading is stripped, the run begins at 13 and passes; a run still beginning at 12 does
        // not.
        if (!run || run->isEmpty() || run->first().index <= from)
            continue;
        if (label == instructionLabel && titles.notes.contains(keyOf(run->first())))
            continue;
        result += *run;
    }
    int titleCount = 0;
    for (auto& item : result) {
        if (item.label != Machinist::sectionTitleLabel())
            continue;
        ++titleCount;
        // Titles reach the caller inside the list, marked by "# "; the test avoids a second mark.
        if (!item.text.startsWith(QLatin1Char('#')))
            item.text.prepend(QStringLiteral("# "));
    }
    // A single title at the front divides nothing and goes. With two or more, all stay, since they
    // separate parts of the recipe.
    if (titleCount == 1 && !result.isEmpty() && result.first().label == Machinist::sectionTitleLabel())
        result.removeFirst();
    // If nothing follows the start, the whole page is searched once more. The second call has no
    // start, so the recursion ends there.
    if (result.isEmpty() && start)
        return itemsFor(label, std::nullopt);
    return result;
}

std::optional<Machinist::Items::Result> Machinist::Items::extract()
{
    findSectionTitles();
    std::optional<QString> title;
    // A heading counts as the title only when it is the one item with its tag: two h1 lines lead
    // on to h2, and two h2 lines leave no title.
    for (const QString& tag : {QStringLiteral("h1"), QStringLiteral("h2")}) {
        QList<Item> headings;
        for (const auto& item : std::as_const(items)) {
            if (item.tag == tag)
                headings.append(item);
        }
        if (headings.size() == 1 && !String::empty(headings.first().text)) {
            title = headings.first().text;
            break;
        }
    }
    const auto ingredients = itemsFor(ingredientLabel, std::nullopt);
    // This has to happen before the instruction pass, which reads usedIndexes in blocks().
    for (const auto& item : ingredients)
        usedIndexes.insert(item.index);
    const auto candidate = instructionIndexCandidate;
    std::optional<qint64> start = ingredients.isEmpty() ? std::nullopt : std::optional(ingredients.first().index);
    // The instruction heading wins if it comes after the first ingredient: ingredients from 5 and
    // a heading at 20 start at 20, while a heading at 2 leaves the start at 5. Without
    // ingredients, a heading at 0 sets no start, which means the whole page anyway.
    if (candidate && ((!ingredients.isEmpty() && ingredients.first().index < *candidate) ||
                      (ingredients.isEmpty() && *candidate >= 1)))
        start = candidate;
    const auto instructions = itemsFor(instructionLabel, start);
    if (ingredients.isEmpty() && instructions.isEmpty())
        return std::nullopt;
    double ingredientConfidence = 0;
    for (const auto& item : ingredients) {
        if (item.label == ingredientLabel)
            ingredientConfidence = std::max(ingredientConfidence, item.score);
    }
    // Stays unset when the list holds no line labelled as an instruction; the ingredients then
    // have to pass on their own.
    std::optional<double> instructionConfidence;
    for (const auto& item : instructions) {
        if (item.label == instructionLabel)
            instructionConfidence = std::max(instructionConfidence.value_or(item.score), item.score);
    }
    if (!instructions.isEmpty() && instructionConfidence) {
        // One line above 0.99 in either list vouches for both: 0.4 for ingredients and 0.995 for
        // instructions return the two lists.
        if (ingredientConfidence > 0.99 || *instructionConfidence > 0.99)
            return Result{title, ingredients, instructions};
        return Result{title, {}, {}};
    }
    if (ingredientConfidence > 0.99)
        return Result{title, ingredients, instructions};
    // Too little confidence still returns the title with empty lists; none is returned only when
    // both lists came out empty.
    return Result{title, {}, {}};
}

} // namespace pantry

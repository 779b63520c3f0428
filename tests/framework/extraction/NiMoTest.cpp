/*
 * Checks NiMo, which scores blocks of a page and pairs ingredient runs with instruction runs into
 * recipe candidates. Pages enter by two routes: the constructors take raw items or plain text and
 * have the stub model score them, while fromScored takes predictions that already carry scores, so
 * the pairing tests need no model. Either way the blocks are linked to their neighbours and
 * headings first, and the candidates are built from those links. StubModels holds the state shared
 * with the model loader: the languages asked for, whether models can be had, and the answers they
 * give.
 */
#include "framework/extraction/NiMo.h"
#include "platform/dispatch/Queue.h"
#include "tests/framework/extraction/StubModels.h"
#include "tests/support/Wait.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace pantry;
using nimo::test::StubModels;
using Scores = NiMo::Scores;

namespace {

NiMo::PredictionPtr scored(const QString& text, const Scores& scores, const QString& path = QStringLiteral("/body/p"),
                           const QString& classes = {})
{
    return std::make_shared<NiMo::Prediction>(PantryDataItem{classes, text, path}, NiMo::Hypotheses::single(scores));
}

NiMo::PredictionPtr heading(const QString& text, const QString& path = QStringLiteral("/body/h2"),
                            const QString& classes = {})
{
    // A heading carries the fixed section title hypotheses instead of scores of its own.
    return std::make_shared<NiMo::Prediction>(PantryDataItem{classes, text, path}, NiMo::Hypotheses::sectionTitle());
}

NiMo::PredictionPtr ingredient(const QString& text, const QString& path = QStringLiteral("/body/ul"),
                               double score = 0.99)
{
    // The rest goes to "text" so that the two scores add up to one: 0.99 leaves 0.01.
    return scored(text, {{"ingredient", score}, {"text", 1 - score}}, path);
}

NiMo::PredictionPtr instruction(const QString& text, const QString& path = QStringLiteral("/body/ol"),
                                double score = 0.99)
{
    return scored(text, {{"instruction", score}, {"text", 1 - score}}, path);
}

NiMo::PredictionPtr other(const QString& text)
{
    // Filler that leans neither way, used to put distance between runs.
    return scored(text, {{"text", 0.9}, {"info", 0.1}}, QStringLiteral("/body/div"));
}

QStringList texts(const QList<NiMo::PredictionPtr>& predictions)
{
    QStringList out;
    for (const auto& p : predictions)
        out.append(p->item.text);
    return out;
}

void expectNear(const Scores& actual, const Scores& expected)
{
    // The keys have to agree before the values are compared, so an entry of 0 is not the same as a
    // missing one. A failed ASSERT only leaves this helper, not the test that called it.
    ASSERT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_NEAR(actual.value(it.key()), it.value(), 1e-3) << it.key().toStdString();
}

TEST(NiMoHypotheses, Renormalized)
{
    // The share of "ignore" is taken out and the others are divided by what remains: 0.5 / 0.7 =
    // 0.714 and 0.2 / 0.7 = 0.2857. Both "ignore" and "sectionTitle" are then present as 0.
    expectNear(NiMo::Hypotheses::renormalized({{"ingredient", 0.5}, {"ignore", 0.3}, {"text", 0.2}}),
               {{"ingredient", 0.714}, {"text", 0.2857}, {"ignore", 0}, {"sectionTitle", 0}});
    // When nearly everything was "ignore", the remaining 0.05 is left as it is. Scaling it up
    // would turn a faint guess into a certain 1.0.
    expectNear(NiMo::Hypotheses::renormalized({{"ignore", 0.95}, {"text", 0.05}}),
               {{"text", 0.05}, {"ignore", 0}, {"sectionTitle", 0}});
    expectNear(NiMo::Hypotheses::renormalized({}), {{"ignore", 0}, {"sectionTitle", 0}});
}

TEST(NiMoHypotheses, Combined)
{
    const auto title = NiMo::Hypotheses::combined({NiMo::Hypotheses::single({{"sectionTitle", 1.0}})});
    // The value 2.0 lies above any probability, so it marks a label that was set and not
    // predicted. Combining nothing gives the same mark for "ignore".
    EXPECT_EQ(title->data, (Scores{{"sectionTitle", 2.0}}));
    EXPECT_EQ(title->count, 0);
    const auto ignored = NiMo::Hypotheses::combined({});
    EXPECT_EQ(ignored->data, (Scores{{"ignore", 2.0}}));

    const auto two = NiMo::Hypotheses::combined({NiMo::Hypotheses::single({{"ingredient", 0.8}, {"text", 0.2}}),
                                                 NiMo::Hypotheses::single({{"instruction", 0.6}, {"text", 0.4}})});
    // A label is averaged over the sentences that have it: text is (0.2 + 0.4) / 2 = 0.3, while
    // ingredient keeps its 0.8 since only one sentence names it. The combined scores therefore
    // need not add up to one.
    expectNear(two->data, {{"ingredient", 0.8}, {"instruction", 0.6}, {"text", 0.3}});
    EXPECT_EQ(two->count, 2);
    ASSERT_EQ(two->subdata.size(), 2);
    // The default of -1 tells a stored 0 from a key that is not there.
    EXPECT_EQ(two->subdata[0].value("ignore", -1), 0.0);
    EXPECT_EQ(two->subdata[1].value("sectionTitle", -1), 0.0);

    // The sentence that is nothing but text is left out before averaging. Counting it would have
    // pulled ingredient down and raised text from 0.3 to 0.65. The single sentence left is passed
    // on unchanged, without added zero entries.
    const auto one = NiMo::Hypotheses::combined(
        {NiMo::Hypotheses::single({{"text", 1.0}}), NiMo::Hypotheses::single({{"ingredient", 0.7}, {"text", 0.3}})});
    EXPECT_EQ(one->data, (Scores{{"ingredient", 0.7}, {"text", 0.3}}));
    EXPECT_EQ(one->subdata, QList<Scores>{one->data});
}

TEST(NiMoSupport, HeadingsJoinedTextAndLabels)
{
    struct Case {
        const char* path;
        const char* classes;
        bool heading;
    };
    // The hypotheses are the same in every case, so only the path and the classes can make the
    // difference. The last tag has to be an h with one more character, which lets "hr" in and
    // keeps "head" out, and class names match in either case.
    for (const auto& test :
         {Case{"/body/h3", "", true}, Case{"/body/hr", "", true}, Case{"/body/p", "Recipe-Title", true},
          Case{"/body/p", "header-x", true}, Case{"/body/p", "section-name", true}, Case{"/body/p", "", false},
          Case{"/body/head", "", false}, Case{"", "", false}}) {
        NiMo::Prediction p({test.classes, "x", test.path}, NiMo::Hypotheses::ignore());
        EXPECT_EQ(NiMo::isHeading(p), test.heading) << test.path << " " << test.classes;
    }
    auto first = ingredient("flour");
    auto second = ingredient("eggs");
    second->title = heading("Dough");
    // A block's title is written as a line of its own in front of the block, and a block without
    // one adds just its text.
    EXPECT_EQ(NiMo::joinedText({first, second}), "flour\n# Dough\neggs");
    EXPECT_EQ(NiMo::joinedText({}), "");
    EXPECT_EQ(NiMo::Label::title, "sectionTitle");
    EXPECT_EQ(NiMo::Label::count, 6);
}

TEST(NiMoSupport, EqualValuesHashAlike)
{
    // What equality leaves out (a count, links, flags, scores) leaves the hash alone too.
    const NiMo::Hypotheses scores(1, {{"ingredient", 0.8}, {"text", 0.2}}, {{{"ingredient", 0.8}, {"text", 0.2}}});
    const NiMo::Hypotheses counted(5, scores.data, scores.subdata);
    const NiMo::Hypotheses otherSentences(1, scores.data, {scores.data, scores.data});
    ASSERT_EQ(scores, counted);
    EXPECT_EQ(qHash(scores), qHash(counted));
    // The set folds the first two into one entry, as they differ only in their count. The third
    // has the same scores but two sentences, so it stays apart.
    EXPECT_EQ(QSet<NiMo::Hypotheses>({scores, counted, otherSentences}).size(), 2);

    const auto flour = ingredient("flour");
    auto same = std::make_shared<NiMo::Prediction>(flour->item, NiMo::Hypotheses::ignore());
    same->title = heading("Dough");
    same->isTitleCandidate = true;
    ASSERT_EQ(*flour, *same);
    EXPECT_EQ(qHash(*flour), qHash(*same));
    // The position is part of a prediction's identity, unlike the title, flag and hypotheses
    // changed above.
    same->index = 4;
    EXPECT_NE(qHash(*flour), qHash(*same));

    const auto stir = instruction("Stir.");
    NiMo::Candidate cake({flour}, {stir});
    // Built from new prediction objects, so this holds only if candidates compare what the
    // pointers refer to and not the pointers.
    NiMo::Candidate copy({ingredient("flour")}, {instruction("Stir.")});
    ASSERT_EQ(cake, copy);
    EXPECT_EQ(qHash(cake), qHash(copy));
    copy.title = QStringLiteral("Cake");
    EXPECT_NE(qHash(cake), qHash(copy));
    NiMo::Candidate swapped({stir}, {flour});
    EXPECT_NE(qHash(cake), qHash(swapped)) << "ingredients and instructions are told apart";
}

TEST(NiMoSupport, CandidateComparison)
{
    QList<NiMo::PredictionPtr> six;
    QList<NiMo::PredictionPtr> five;
    for (int i = 0; i < 6; ++i)
        six.append(ingredient(QString("a%1").arg(i), "/body/ul", 0.99));
    for (int i = 0; i < 5; ++i)
        five.append(ingredient(QString("b%1").arg(i), "/body/ul", 0.98));
    auto a = std::make_shared<NiMo::Candidate>(six, QList<NiMo::PredictionPtr>{});
    auto b = std::make_shared<NiMo::Candidate>(five, QList<NiMo::PredictionPtr>{});
    // Both argument orders are tried, since a comparison that just returned its first argument
    // would pass one of them.
    EXPECT_EQ(NiMo::Candidate::compare(a, b), a);
    EXPECT_EQ(NiMo::Candidate::compare(b, a), a);

    auto same = QList<NiMo::PredictionPtr>{ingredient("x")};
    // The ingredients are the very same list, which leaves the instruction scores, 0.5 against
    // 0.9, to decide.
    auto weak = std::make_shared<NiMo::Candidate>(same, QList<NiMo::PredictionPtr>{instruction("s", "/body/ol", 0.5)});
    auto strong =
        std::make_shared<NiMo::Candidate>(same, QList<NiMo::PredictionPtr>{instruction("s", "/body/ol", 0.9)});
    EXPECT_EQ(NiMo::Candidate::compare(weak, strong), strong);
}

TEST(NiMoSupport, PruneSectionTitles)
{
    // Pruning clears titles on the predictions themselves, which the lists share by pointer, so
    // each check needs freshly made ones.
    const auto list = [](int titled, const QString& path) {
        QList<NiMo::PredictionPtr> items = {ingredient("a"), ingredient("b"), ingredient("c")};
        items[titled]->title = heading("Title", path);
        return items;
    };
    // A title on the first block goes, and one from a heading tag further down stays. A title that
    // is only a paragraph goes wherever it stands.
    auto first = list(0, "/body/h2");
    NiMo::pruneSectionTitles(first);
    EXPECT_FALSE(first[0]->title);
    auto third = list(2, "/body/h2");
    NiMo::pruneSectionTitles(third);
    EXPECT_TRUE(third[2]->title);
    auto paragraph = list(2, "/body/p");
    NiMo::pruneSectionTitles(paragraph);
    EXPECT_FALSE(paragraph[2]->title);

    // Two titles inside the list with different heading tags, h3 and h4, are both dropped.
    auto mixed = list(1, "/body/div/h3");
    mixed[2]->title = heading("Other", "/body/h4");
    NiMo::pruneSectionTitles(mixed);
    EXPECT_FALSE(mixed[1]->title);
    EXPECT_FALSE(mixed[2]->title);
}

TEST(NiMoModels, ChoiceAndLoadingOnce)
{
    StubModels stubs;
    // With no model for "es", the English one is taken.
    EXPECT_EQ(NiMo::model("es", false), stubs.model);
    EXPECT_EQ(stubs.asked, QStringList{"en"});
    NiMo::model("de", false);
    NiMo::model("de", false);
    EXPECT_EQ(stubs.asked, (QStringList{"en", "de"}));
    // With the flag set, both languages share a single load of the "base" model.
    NiMo::model("fr", true);
    NiMo::model("it", true);
    EXPECT_EQ(stubs.asked.mid(2), QStringList{"base"});

    NiMo::resetModels();
    stubs.asked.clear();
    stubs.available = false;
    EXPECT_EQ(NiMo::model("fr", true), nullptr);
    EXPECT_EQ(NiMo::model("fr", true), nullptr);
    // The base model is tried first and then the one for the language. The second call asks for
    // neither, so a failure is remembered here until resetModels.
    EXPECT_EQ(stubs.asked, (QStringList{"base", "fr"}));
}

TEST(NiMoModels, CacheIsKeyedByLanguageAndText)
{
    NiMo::Cache cache;
    const auto scores = NiMo::Hypotheses::single({{"text", 1.0}});
    cache.set(scores, "Some text", "en");
    EXPECT_EQ(cache.get("Some text", "en"), scores);
    EXPECT_EQ(cache.get("Some text", "de"), nullptr);
    EXPECT_EQ(cache.get("Some tex", "en"), nullptr);
    // Writing more entries than the cache holds pushes out the one stored first.
    for (int i = 0; i < NiMo::Cache::capacity + 10; ++i)
        cache.set(scores, QString::number(i), "en");
    EXPECT_EQ(cache.get("Some text", "en"), nullptr);
}

TEST(NiMoClassifier, LabelsAndCachesTexts)
{
    StubModels stubs;
    stubs.model->fallback = {{"text", 0.6}, {"ingredient", 0.4}};
    stubs.model->answers.insert("Mix the flour.", {{"instruction", 0.9}, {"text", 0.1}});
    EXPECT_EQ(NiMo::label(""), "ignore");
    EXPECT_EQ(NiMo::label("12 / 3"), "ignore");
    // Text that is empty or has no letters is settled without the model.
    EXPECT_EQ(stubs.model->calls, 0);
    EXPECT_EQ(NiMo::label("Mix the flour."), "instruction");
    const int calls = stubs.model->calls;
    EXPECT_EQ(NiMo::label("Mix the flour."), "instruction");
    EXPECT_EQ(stubs.model->calls, calls);

    stubs.available = false;
    // The text was answered from the cache just above, so the kept state has to be cleared before
    // the missing model can show. What remains is the 2.0 mark for "ignore".
    StubModels::reset();
    EXPECT_EQ(NiMo::classify("Mix the flour.", "en")->data, (Scores{{"ignore", 2.0}}));
}

TEST(NiMoClassifier, LinksBlocksUnderTheirHeadings)
{
    StubModels stubs;
    stubs.model->fallback = {{"text", 0.8}, {"info", 0.2}};
    stubs.model->answers.insert("Ads here", {{"ignore", 0.9}, {"text", 0.1}});
    const QList<PantryDataItem> items = {{"", "Upper", "/body/h2"},       {"", "Lower", "/body/h3"},
                                         {"", "First block", "/body/p"},  {"", "1 / 2", "/body/p"},
                                         {"", "Ads here", "/body/p"},     {"", "Second block", "/body/p"},
                                         {"", "Last heading", "/body/h2"}};
    // The last argument is polled to find out whether to give up; returning false lets the work
    // run to its end.
    NiMo nimo(7, items, [] { return false; });
    EXPECT_EQ(nimo.token(), 7);
    EXPECT_EQ(nimo.language(), "en");
    EXPECT_EQ(texts(nimo.predictions()), (QStringList{"First block", "Second block", "Last heading"}));
    const auto& kept = nimo.predictions();
    EXPECT_EQ(kept[0]->index, 0);
    // Positions are counted after dropping, so "Second block" has 1 although it is the sixth item
    // handed in. "1 / 2" and "Ads here" are gone, and the links run straight across the gap.
    EXPECT_EQ(kept[1]->index, 1);
    // The neighbours are held weakly, so two predictions pointing at each other do not keep each
    // other alive. At both ends of the page the pointer is empty.
    EXPECT_EQ(kept[1]->prev.lock(), kept[0]);
    EXPECT_EQ(kept[0]->next.lock(), kept[1]);
    EXPECT_FALSE(kept[0]->prev.lock());
    EXPECT_FALSE(kept[2]->next.lock());
    // Headings in a row form a chain: the block points to the nearest one, and that one to the
    // heading above it. "Last heading" has no block after it and so stays in the list as a
    // prediction itself.
    ASSERT_TRUE(kept[0]->title);
    EXPECT_EQ(kept[0]->title->item.text, "Lower");
    EXPECT_EQ(kept[0]->title->index, 1);
    ASSERT_TRUE(kept[0]->title->title);
    EXPECT_EQ(kept[0]->title->title->item.text, "Upper");
    EXPECT_EQ(texts(nimo.titleCandidates()), (QStringList{"Last heading", "Lower", "Upper"}));
    EXPECT_TRUE(nimo.candidates().isEmpty());
}

TEST(NiMoClassifier, CancellationAndEmptyInput)
{
    StubModels stubs;
    NiMo empty(0, {}, [] { return false; });
    EXPECT_EQ(empty.language(), "en");
    EXPECT_TRUE(empty.predictions().isEmpty());

    NiMo cancelled(0, {{"", "Some words", "/body/p"}}, [] { return true; });
    EXPECT_TRUE(cancelled.candidates().isEmpty());
    EXPECT_EQ(stubs.model->calls, 0);
    // Cancelling before the first score still leaves the predictions in place, with empty scores
    // instead of null hypotheses.
    EXPECT_TRUE(cancelled.predictions().first()->hypotheses->data.isEmpty());

    stubs.model->fallback = {{"text", 0.9}, {"info", 0.1}};
    NiMo lines(QStringLiteral("word\n\n  second  \n"));
    EXPECT_EQ(texts(lines.predictions()), (QStringList{"word", "second"}));
}

TEST(NiMoClassifier, WaitOutlastsItsQueueAndOneTurnOfTheMainQueue)
{
    StubModels stubs;
    NiMo nimo(QStringLiteral("word"));
    std::atomic<bool> queued = false;
    std::atomic<bool> returned = false;
    nimo.queue()->async([&] {
        // The delay gives a wait that returns too early the time to be caught by the check in the
        // other thread.
        QThread::msleep(50);
        queued = true;
    });
    std::thread waiter([&] {
        nimo.wait();
        EXPECT_TRUE(queued);
        returned = true;
    });
    // The queued work ends, however late a busy machine runs it, while the main queue has not
    // run yet: the events that would turn it are not processed here.
    QDeadlineTimer hang(nimo::test::stepLimitMs);
    while (!queued && !hang.hasExpired())
        QThread::msleep(5);
    EXPECT_TRUE(queued);
    EXPECT_FALSE(returned);
    // Now the main queue gets its turn, which is the last thing the waiting thread needs.
    EXPECT_TRUE(nimo::test::waitFor([&] { return returned.load(); }));
    // The thread uses locals of this test by reference and must have ended before they go out of
    // scope. Destroying a thread that can still be joined would also end the program.
    waiter.join();

    nimo.wait(); // on the main queue it does not wait for itself
}

TEST(NiMoCandidates, PairsIngredientsWithInstructionsInEitherOrder)
{
    const auto above = NiMo::fromScored({heading("Cake", "/body/h1"), ingredient("flour"), ingredient("eggs"),
                                         other("chatter"), instruction("Mix."), instruction("Bake.")});
    ASSERT_EQ(above.candidates().size(), 1);
    EXPECT_EQ(above.candidates()[0]->title, "Cake");
    EXPECT_EQ(texts(above.candidates()[0]->ingredients), (QStringList{"flour", "eggs"}));
    EXPECT_EQ(texts(above.candidates()[0]->instructions), (QStringList{"Mix.", "Bake."}));

    const auto below =
        NiMo::fromScored({instruction("Mix."), instruction("Bake."), ingredient("flour"), ingredient("eggs")});
    ASSERT_EQ(below.candidates().size(), 1);
    EXPECT_EQ(texts(below.candidates()[0]->ingredients), (QStringList{"flour", "eggs"}));

    const auto onlyIngredients = NiMo::fromScored({ingredient("flour"), ingredient("eggs")});
    EXPECT_TRUE(onlyIngredients.candidates().isEmpty());

    // Of several headings in a row, the one closest to the ingredients names the recipe, even
    // below two of higher rank.
    const auto twoTitles = NiMo::fromScored({heading("One", "/body/h1"), heading("Two", "/body/h1"),
                                             heading("Three", "/body/h2"), ingredient("flour"), instruction("Mix.")});
    ASSERT_EQ(twoTitles.candidates().size(), 1);
    EXPECT_EQ(twoTitles.candidates()[0]->title, "Three");
}

TEST(NiMoCandidates, RunsFarApartFormSeparateBlocks)
{
    // Ingredient runs at 0-2 and 7-8 with instructions between them: both passes find one
    // candidate each, and the stronger ingredient scores decide.
    QList<NiMo::PredictionPtr> page = {ingredient("a", "/body/ul", 0.9),
                                       ingredient("b", "/body/ul", 0.9),
                                       ingredient("c", "/body/ul", 0.9),
                                       instruction("Mix."),
                                       instruction("Bake."),
                                       other("x"),
                                       other("y"),
                                       ingredient("d", "/body/ul", 0.999),
                                       ingredient("e", "/body/ul", 0.999)};
    const auto nimo = NiMo::fromScored(page);
    ASSERT_EQ(nimo.candidates().size(), 1);
    EXPECT_EQ(texts(nimo.candidates()[0]->ingredients), (QStringList{"a", "b", "c"}));
}

TEST(NiMoCandidates, SplitsRecipesAtTheirHeadings)
{
    const auto nimo = NiMo::fromScored({heading("Cake", "/body/h2", "t"), ingredient("flour"), ingredient("eggs"),
                                        instruction("Mix."), instruction("Bake."), other("between"),
                                        heading("Frosting", "/body/h2", "t"), ingredient("butter"), ingredient("sugar"),
                                        instruction("Beat."), instruction("Spread.")});
    ASSERT_EQ(nimo.candidates().size(), 2);
    EXPECT_EQ(nimo.candidates()[0]->title, "Cake");
    EXPECT_EQ(nimo.candidates()[1]->title, "Frosting");
    EXPECT_EQ(texts(nimo.candidates()[1]->ingredients), (QStringList{"butter", "sugar"}));
    // The heading has become the name of the candidate and no longer hangs on its first
    // ingredient, where it would show up a second time as a section title.
    EXPECT_FALSE(nimo.candidates()[1]->ingredients[0]->title);
    EXPECT_EQ(texts(nimo.candidates()[0]->instructions), (QStringList{"Mix.", "Bake."}));
}

TEST(NiMoCandidates, DominantPathAndWidening)
{
    // Makes one block with a separate score for each sentence. The combined scores are the same
    // for every block, so bestPath can only tell them apart by their sentences.
    auto sentences = [](const QList<double>& scores, const QString& path) {
        auto p = scored("x", {}, path);
        QList<Scores> subdata;
        for (double s : scores)
            subdata.append({{"instruction", s}, {"text", 1 - s}});
        p->hypotheses = std::make_shared<const NiMo::Hypotheses>(subdata.size(),
                                                                 Scores{{"instruction", 0.9}, {"text", 0.1}}, subdata);
        return p;
    };
    // The sixth best sentence scores 0.5, below 0.999: the walk stops, so the lower path's one
    // sentence never counts and its seven weaker ones would have won.
    auto nimo = NiMo::fromScored({sentences({0.9995, 0.9, 0.9, 0.9, 0.9}, "/body/a"),
                                  sentences({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, "/body/b")});
    EXPECT_EQ(nimo.bestPath("instruction"), "/body/a");

    auto gap = NiMo::fromScored(
        {instruction("s1", "/body/ol"), scored("between", {{"text", 0.7}, {"instruction", 0.3}}, "/body/ol"),
         instruction("s2", "/body/ol"), scored("after", {{"text", 0.55}, {"instruction", 0.45}}, "/body/ol")});
    // Starts from the two sure steps. "between" is taken in at 0.3 because it lies between them,
    // and "after" at 0.45 extends the end, though text is the likelier label for both.
    auto widened = gap.extendInstructions({gap.predictions()[0], gap.predictions()[2]});
    EXPECT_EQ(texts(widened), (QStringList{"s1", "between", "s2", "after"}));
}

} // namespace

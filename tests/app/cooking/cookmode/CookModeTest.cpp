/*
 * Checks the parts of cook mode that work without showing a window: telling link texts apart,
 * cutting recipe texts into steps and ingredient lines, keeping the open cookings, ordering
 * recipes and splitting seconds over three wheels. A cooking goes in as a recipe with two texts
 * and becomes a page, which is then found by index or recipe id. Tables of inputs carry the
 * limits, and a failing row prints its input.
 */
#include "app/cooking/CookPage.h"
#include "app/cooking/CookingLink.h"
#include "app/cooking/CookingPages.h"
#include "app/cooking/TimerSheet.h"
#include "framework/model/Recipe.h"
#include "tests/support/FakeStores.h"

#include <gtest/gtest.h>

using namespace nimo;
using pantry::NSRange;

namespace {

// A missing id or title reaches the store as nullopt, not as an empty string: the page tests need
// recipes that have no id at all.
std::shared_ptr<pantry::Recipe> recipe(std::optional<QString> id, std::optional<QString> title)
{
    auto store = std::make_shared<nimo::test::FakeStore>();
    store->idValue = std::move(id);
    store->titleValue = std::move(title);
    return std::make_shared<pantry::Recipe>(store, false);
}

TEST(CookingLinkTarget, TellsWebRecipeAndTimerLinksApart)
{
    const auto web = CookingLink::target(QStringLiteral("https://example.com/soup"));
    ASSERT_TRUE(std::holds_alternative<CookingLink::Web>(web));
    EXPECT_EQ(std::get<CookingLink::Web>(web).url, QUrl(QStringLiteral("https://example.com/soup")));

    const auto recipeLink = CookingLink::target(QStringLiteral("nimo://recipe/ABC-123"));
    ASSERT_TRUE(std::holds_alternative<CookingLink::Recipe>(recipeLink));
    EXPECT_EQ(std::get<CookingLink::Recipe>(recipeLink).recipeId, QStringLiteral("ABC-123"));

    // The cap is 99 * 3600 + 59 * 60 + 59 = 359999. The last row is the largest qint64, so it
    // still parses and is then capped; a leading plus sign parses too.
    const std::pair<const char*, qint64> timers[] = {
        {"timer:300", 300},
        {"timer:+90", 90},
        {"timer:0", 0},
        {"timer:359999", 359999},
        // Beyond the wheels: the longest they show.
        {"timer:360000", 359999},
        {"timer:9223372036854775807", 359999},
    };
    for (const auto& [link, seconds] : timers) {
        const auto target = CookingLink::target(QString::fromUtf8(link));
        ASSERT_TRUE(std::holds_alternative<CookingLink::Timer>(target)) << link;
        EXPECT_EQ(std::get<CookingLink::Timer>(target).seconds, seconds) << link;
    }

    // 9223372036854775808 is one past the largest qint64, so it is no timer at all rather than a
    // capped one. The scheme's case counts, and a space or unit spoils the number.
    for (const char* nothing : {"timer:-5", "timer:", "timer:5:0", "timer:5m", "timer: 5", "timer:9223372036854775808",
                                "Timer:5", "mailto:cook@example.com", "just words", ""}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(CookingLink::target(QString::fromUtf8(nothing)))) << nothing;
    }
}

TEST(CookPageText, StepsAreTheNonEmptyParagraphsAndIngredientLinesSkipGroupTitles)
{
    const QString steps = QStringLiteral("Boil water.\n\nAdd pasta.\r\nDrain.\u2029Serve.\n");
    // Ranges are position and length without the separator. The first paragraph fills 0 to 10 and
    // two line feeds take 11 and 12, so the next begins at 13; CR LF takes two positions, 23 and
    // 24, but ends one paragraph.
    EXPECT_EQ(CookPage::paragraphRanges(steps), (QList<NSRange>{{0, 11}, {13, 10}, {25, 6}, {32, 6}}));
    EXPECT_TRUE(CookPage::paragraphRanges(QStringLiteral("\n\n")).isEmpty());
    EXPECT_TRUE(CookPage::paragraphRanges(QString()).isEmpty());

    const QString ingredients = QStringLiteral("# Sauce\n1 onion\n2 tomatoes\n\n#Pasta\n200 g spaghetti");
    // A group title begins with #, with or without a space after it.
    const auto lines = CookPage::ingredientLineRanges(ingredients);
    QStringList texts;
    for (const NSRange& range : lines)
        texts << ingredients.mid(range.location, range.length);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("1 onion"), QStringLiteral("2 tomatoes"),
                                  QStringLiteral("200 g spaghetti")}));
}

TEST(CookPageText, TheCurrentStepIsTheLastThatBeginsAboveTheMiddle)
{
    const QList<double> tops = {100, 300, 500, 700};
    EXPECT_EQ(CookPage::currentStep(tops, 50), 0) << "none above: the first";
    // A top exactly at the middle counts: 300 gives step 1, while 699 still gives step 2 because
    // the last begins at 700.
    EXPECT_EQ(CookPage::currentStep(tops, 300), 1);
    EXPECT_EQ(CookPage::currentStep(tops, 699), 2);
    EXPECT_EQ(CookPage::currentStep(tops, 5000), 3);
    EXPECT_EQ(CookPage::currentStep({}, 100), 0);

    CookPage page(recipe(QStringLiteral("a"), QStringLiteral("Soup")), QString(), QStringLiteral("One\nTwo\nThree"));
    EXPECT_FALSE(page.previousInstruction());
    EXPECT_EQ(page.nextInstruction(), 1);
    page.setCurrentInstruction(2);
    EXPECT_EQ(page.previousInstruction(), 1);
    EXPECT_FALSE(page.nextInstruction());
    // Three steps have indices 0 to 2, so asking for 3 leaves the page on its last.
    page.setCurrentInstruction(3);
    EXPECT_EQ(page.currentInstruction(), 2);

    CookPage empty(recipe(QStringLiteral("b"), QStringLiteral("Tea")), QString(), QString());
    EXPECT_FALSE(empty.previousInstruction());
    EXPECT_FALSE(empty.nextInstruction());
}

TEST(CookingPagesTest, OnePagePerRecipeIdInTheOrderOpened)
{
    CookingPages pages;
    EXPECT_EQ(pages.cook(recipe(QStringLiteral("a"), QStringLiteral("Soup")), QString(), QStringLiteral("Stir")), 0);
    EXPECT_EQ(pages.cook(recipe(QStringLiteral("b"), std::nullopt), QString(), QString()), 1);
    EXPECT_EQ(pages.cook(recipe(std::nullopt, QStringLiteral("Bread")), QString(), QString()), 2);
    EXPECT_EQ(pages.segmentTitles(), (QStringList{QStringLiteral("Soup"), QString(), QStringLiteral("Bread")}));

    // Open already: its page shows, the new texts are not used.
    EXPECT_EQ(pages.cook(recipe(QStringLiteral("a"), QStringLiteral("Soup")), QString(), QStringLiteral("Other")), 0);
    EXPECT_EQ(pages.selectedCooking()->instructionsText(), QStringLiteral("Stir"));
    // Two recipes without an id count as one.
    EXPECT_EQ(pages.cook(recipe(std::nullopt, QStringLiteral("Cake")), QString(), QString()), 2);
    EXPECT_EQ(pages.cookings().size(), 3);

    pages.select(1);
    EXPECT_EQ(pages.selectedIndex(), 1);
    pages.select(3);
    pages.select(-1);
    EXPECT_EQ(pages.selectedIndex(), 1);
    EXPECT_TRUE(pages.isCooking(QStringLiteral("b")));
    EXPECT_FALSE(pages.isCooking(QStringLiteral("c")));

    const auto shown = pages.selectedCooking();
    // Page b leaves the list, yet selectedCooking still gives it: the list and the selection are
    // kept apart.
    pages.remove(shown);
    EXPECT_EQ(pages.cookings().size(), 2);
    EXPECT_EQ(pages.selectedCooking(), shown) << "removing leaves the selection alone";

    pages.removeAll();
    EXPECT_TRUE(pages.cookings().isEmpty());
    pages.cook(recipe(QStringLiteral("d"), QStringLiteral("Stew")), QString(), QString());
    EXPECT_EQ(pages.segmentTitles(), QStringList{QStringLiteral("Stew")});
}

TEST(RecipePickerOrderTest, PlannedRecipesComeFirstInPlanOrder)
{
    // The first list is the plan, the second orders the rest: p2 and p1 lead, then x at position 0
    // and y at 2.
    const RecipePickerOrder order(
        {QStringLiteral("p2"), QStringLiteral("p1")},
        {QStringLiteral("x"), QStringLiteral("p1"), QStringLiteral("y"), QStringLiteral("p2")});
    std::vector<std::optional<QString>> ids = {QStringLiteral("y"), QStringLiteral("p1"), QStringLiteral("x"),
                                               QStringLiteral("p2"), std::nullopt};
    // The missing id ties with x at position 0, so only a stable sort keeps x ahead of it as in
    // the input.
    std::stable_sort(ids.begin(), ids.end(), order);
    const std::vector<std::optional<QString>> expected = {QStringLiteral("p2"), QStringLiteral("p1"),
                                                          QStringLiteral("x"), std::nullopt, QStringLiteral("y")};
    EXPECT_EQ(ids, expected) << "unknown ids count as the first position";
    EXPECT_TRUE(RecipePickerOrder({}, {QStringLiteral("x")}).isEmpty());
}

TEST(TimerSheetTest, WheelsNameAndStart)
{
    const std::pair<qint64, TimerSheet::Wheels> presets[] = {
        {90, {0, 1, 30}}, {0, {0, 0, 0}},         {359999, {99, 59, 59}},
        {-5, {0, 0, 0}},  {400000, {99, 59, 59}}, {3661, {1, 1, 1}},
    };
    for (const auto& [seconds, wheels] : presets)
        EXPECT_EQ(TimerSheet::wheels(seconds), wheels) << seconds;

    TimerSheet sheet(0, QStringLiteral("Soup"));
    EXPECT_FALSE(sheet.isStartEnabled());
    sheet.select({0, 0, 1});
    EXPECT_TRUE(sheet.isStartEnabled());
    // Each wheel is clamped by itself and nothing carries over: 150 hours become 99, -3 minutes 0
    // and 75 seconds 59.
    sheet.select({150, -3, 75});
    EXPECT_EQ(sheet.selected(), (TimerSheet::Wheels{99, 0, 59}));

    // Only a name of nothing but white space falls back to the recipe's title; any other keeps its
    // outer spaces.
    EXPECT_EQ(sheet.name(QString()), QStringLiteral("Soup"));
    EXPECT_EQ(sheet.name(QStringLiteral(" \t\n")), QStringLiteral("Soup"));
    EXPECT_EQ(sheet.name(QStringLiteral("  Eggs ")), QStringLiteral("  Eggs "));
    EXPECT_EQ(TimerSheet(60, QString()).name(QString()), QString());
}

} // namespace

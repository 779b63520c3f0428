/*
 * Checks the small decisions behind text editing, which are plain functions of their arguments:
 * which keyboard fits the caret, how far to scroll to show it, which end of a selection moved, and
 * how high the bar above the keyboard is. No view is created; the geometry goes in as numbers and
 * the result is compared exactly. The first two tests run tables of cases, where an empty optional
 * means that nothing should be done.
 */
#include "framework/textviews/EditingDecisions.h"
#include "tests/framework/textviews/StorageSupport.h"

#include <gtest/gtest.h>
#include <limits>

using namespace pantry;

TEST(KeyboardDecisions, FiguresWhereAnAmountIsTyped)
{
    struct Case {
        QString text;
        NSRange selection;
        QList<NSRange> amounts;
        KeyboardType expected;
    };
    // A caret touching the end of an amount still counts as in it: "1 1/2" is {6, 5}, so 11 gives
    // the amount keyboard. A selection reaching past the amount does not. An empty line or the
    // start of a line without amounts expects one too, and U+2028 begins a line just as "\n" does.
    const Case cases[] = {
        {"", {0, 0}, {}, KeyboardType::amount},
        {"2 cups flour", {1, 0}, {{0, 1}}, KeyboardType::amount},
        {"2 cups flour", {2, 0}, {{0, 1}}, KeyboardType::text},
        {"2 cups flour", {0, 3}, {{0, 1}}, KeyboardType::text},
        {"salt\npepper", {5, 0}, {}, KeyboardType::amount},
        {"salt\u2028pepper", {5, 0}, {}, KeyboardType::amount},
        {"salt\npepper", {7, 0}, {}, KeyboardType::text},
        {"flour 1 1/2 cups", {11, 0}, {{6, 5}}, KeyboardType::amount},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyboardDecisions::keyboardType(c.text, c.selection, c.amounts), c.expected) << c.text.toStdString();
    EXPECT_EQ(KeyboardDecisions::keyboardTypeForInsertion(" "), KeyboardType::text);
    EXPECT_EQ(KeyboardDecisions::keyboardTypeForInsertion("\n"), KeyboardType::amount);
    EXPECT_EQ(KeyboardDecisions::keyboardTypeForInsertion("  "), std::nullopt);
}

TEST(CaretTracking, ScrollsTheCaretIntoSightWithRoom)
{
    using CaretTracking::ScrollArea;
    const ScrollArea plain{0, 400, 2000, 0, 0, 0, false};
    ScrollArea scrolled = plain;
    scrolled.offset = 500;
    ScrollArea shortContent = plain;
    shortContent.contentHeight = 500;
    ScrollArea cell = plain;
    cell.inCell = true;
    cell.offset = 100;
    ScrollArea inset = plain;
    inset.topInset = 100;
    inset.topObstruction = 40;
    struct Case {
        QRectF caret;
        ScrollArea area;
        std::optional<double> target;
    };
    const double infinite = std::numeric_limits<double>::infinity();
    // The room is 20 here. A caret from 390 to 410 in a view 400 high needs 410 + 20 - 400 = 30;
    // one at 490 above an offset of 500 needs 490 - 20 = 470. Content 500 high stops the scroll at
    // 500 - 400 = 100.
    const Case cases[] = {
        {{0, 100, 2, 20}, plain, std::nullopt},
        {{0, 390, 2, 20}, plain, 30},
        {{0, 490, 2, 20}, scrolled, 470},
        {{0, infinite, 2, 20}, plain, std::nullopt},
        {{0, 900, 2, 10}, plain, std::nullopt},
        {{0, 480, 2, 20}, shortContent, 100},
        // In a cell the caret gets no room and the list only moves down.
        {{0, 495, 2, 20}, cell, 115},
        {{0, 50, 2, 20}, cell, std::nullopt},
        // Under bars that cover the top, the content stops right below them.
        {{0, -50, 2, 20}, inset, -40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaretTracking::scrollTarget(c.caret, c.area), c.target) << c.caret.y();
}

TEST(CaretTracking, TheMovedEndIsFollowed)
{
    using CaretTracking::SelectionEnd;
    EXPECT_EQ(CaretTracking::movedEnd(std::nullopt, {3, 2}), SelectionEnd::start);
    // {3, 2} to {3, 5} keeps the start and moves the end from 5 to 8; {1, 4} keeps the end at 5,
    // so the start moved.
    EXPECT_EQ(CaretTracking::movedEnd(NSRange{3, 2}, {3, 5}), SelectionEnd::end);
    EXPECT_EQ(CaretTracking::movedEnd(NSRange{3, 2}, {1, 4}), SelectionEnd::start);
    // The height 19.2 is rounded up to 20 and centred in the 30: (30 - 20) / 2 = 5.
    EXPECT_EQ(CaretTracking::fontHighCaret({0, 0, 2, 30}, 19.2), QRectF(0, 5, 2, 20));
}

TEST(KeyboardBarDecisions, HeightFollowsTheRootBar)
{
    using KeyboardBarDecisions::RootBar;
    // The bar's height less the bottom inset, plus 1: 83 - 34 + 1 = 50. Without a root bar the
    // last argument is the height.
    EXPECT_EQ(KeyboardBarDecisions::toolbarHeight(RootBar::tabBar, 83, 34, 48), 50);
    EXPECT_EQ(KeyboardBarDecisions::toolbarHeight(RootBar::toolbar, 49, 0, 48), 50);
    EXPECT_EQ(KeyboardBarDecisions::toolbarHeight(RootBar::none, 83, 34, 48), 48);
    EXPECT_EQ(KeyboardBarDecisions::hidingTranslation(50, 34), 118);
}

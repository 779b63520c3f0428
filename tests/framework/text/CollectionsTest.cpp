/*
 * Splits lists into chunks of a given size, expands ranges into their indexes, and reads single
 * UTF-16 units from a string, with the empty and boundary cases of each.
 */
#include "framework/text/Collections.h"
#include "framework/text/NSRange.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>
#include <numeric>

using namespace pantry;

TEST(Collections, ChunksKeepOrderAndLeaveTheRestLast)
{
    QList<int> thousandAndOne(1001);
    std::iota(thousandAndOne.begin(), thousandAndOne.end(), 0);
    // 1001 items give chunks of 500, 500 and 1. Exactly 500 items give one chunk with no empty one
    // after it.
    const auto chunks = Array::chunked(thousandAndOne, 500);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0].size(), 500);
    EXPECT_EQ(chunks[1].first(), 500);
    EXPECT_EQ(chunks[2], QList<int>{1000});
    EXPECT_EQ(Array::chunked(thousandAndOne.mid(0, 500), 500).size(), 1);
    EXPECT_TRUE(Array::chunked(QList<int>{}, 500).isEmpty());
}

TEST(Collections, RangeIndexesAndUnitSubscript)
{
    EXPECT_EQ((NSRange{3, 4}.indexes()), (QList<qsizetype>{3, 4, 5, 6}));
    EXPECT_TRUE((NSRange{3, 0}.indexes()).isEmpty());
    // The emoji takes two UTF-16 units, so the text has size 3 and index 1 yields half a surrogate
    // pair, not the whole character.
    const QString text = QString("a") + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(NSString::subscript(text, -1), "");
    EXPECT_EQ(NSString::subscript(text, text.size()), "");
    EXPECT_EQ(NSString::subscript(text, 0), "a");
    EXPECT_EQ(NSString::subscript(text, 1), QString(text[1]));
}

#pragma once

#include "framework/textviews/TextStorage.h"
#include "tests/support/Printers.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure messages for the text types.
namespace pantry {
inline void PrintTo(const NSRange& range, std::ostream* os)
{
    *os << "{" << range.location << ", " << range.length << "}";
}
} // namespace pantry

namespace nimo::test {

// Every character 10 wide, whatever the font: widths that tests can count.
inline double tenPerCharacter(const QString& text, const QFont&)
{
    return 10.0 * text.size();
}

// Indexes as a list of ranges of consecutive positions, for compact expectations.
inline QList<pantry::NSRange> stretches(QList<qsizetype> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    QList<pantry::NSRange> result;
    for (const qsizetype index : indexes) {
        if (!result.isEmpty() && result.last().end() == index)
            ++result.last().length;
        else if (result.isEmpty() || result.last().end() < index)
            result.append({index, 1});
    }
    return result;
}

// An edit of a test text, and whether it restyles only the paragraphs it touched.
struct EditCase {
    const char* name;
    pantry::NSRange range;
    QString replacement;
    bool local;
};

// Everything a restyle leaves behind, to compare an edited storage with a fresh one.
inline void expectSameStyling(const pantry::TextViewStorage& edited, const pantry::TextViewStorage& fresh)
{
    ASSERT_EQ(edited.string(), fresh.string());
    for (qsizetype i = 0; i < fresh.length(); ++i)
        ASSERT_EQ(edited.attributes(i), fresh.attributes(i)) << "at " << i;
    ASSERT_EQ(edited.paragraphs().size(), fresh.paragraphs().size());
    for (qsizetype i = 0; i < fresh.paragraphs().size(); ++i) {
        const auto& a = edited.paragraphs()[i];
        const auto& b = fresh.paragraphs()[i];
        EXPECT_EQ(a.range, b.range) << "paragraph " << i;
        EXPECT_EQ(a.separatorLength, b.separatorLength) << "paragraph " << i;
        EXPECT_EQ(a.style, b.style) << "paragraph " << i;
        EXPECT_EQ(a.number, b.number) << "paragraph " << i;
    }
    EXPECT_EQ(edited.hiddenIndexes(), fresh.hiddenIndexes());
    EXPECT_EQ(edited.links(), fresh.links());
    EXPECT_EQ(edited.linkUrls(), fresh.linkUrls());
    EXPECT_EQ(edited.lineNumbers(), fresh.lineNumbers());
    EXPECT_EQ(edited.fractionSlashIndexes(), fresh.fractionSlashIndexes());
    EXPECT_EQ(edited.superscriptIndexes(), fresh.superscriptIndexes());
    EXPECT_EQ(edited.subscriptIndexes(), fresh.subscriptIndexes());
    ASSERT_EQ(edited.markdownItems().size(), fresh.markdownItems().size());
    for (qsizetype i = 0; i < fresh.markdownItems().size(); ++i) {
        EXPECT_EQ(edited.markdownItems()[i]->adjustedFullRange(), fresh.markdownItems()[i]->adjustedFullRange());
        EXPECT_EQ(edited.markdownItems()[i]->adjustedContentRange(), fresh.markdownItems()[i]->adjustedContentRange());
    }
}

} // namespace nimo::test

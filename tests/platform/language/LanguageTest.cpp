/*
 * Checks language guessing, sentence splitting and word stemming on short fixed strings, including
 * input that must give no language or no stem.
 */
#include "platform/language/Language.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Language, GuessesOrGivesNothing)
{
    EXPECT_EQ(Language::bestLanguage("Die Kartoffeln schälen und in kleine Würfel schneiden."), "de");
    EXPECT_EQ(Language::bestLanguage("Peel the potatoes and cut them into small cubes."), "en");
    EXPECT_EQ(Language::bestLanguage("1234 5678"), std::nullopt);
    EXPECT_EQ(Language::bestLanguage(""), std::nullopt);
    EXPECT_EQ(Language::bestLanguage(QString(QChar(0xD800)) + "\xff"), std::nullopt);
}

TEST(Language, SplitsSentences)
{
    // The space belongs to the sentence before it: "Mix well. " is 10 long, so "Then bake." starts
    // at 10.
    const QList<Language::TextRange> expected = {{0, 10}, {10, 10}};
    EXPECT_EQ(Language::sentenceRanges("Mix well. Then bake."), expected);
    EXPECT_TRUE(Language::sentenceRanges("").isEmpty());
}

TEST(Language, StemsWordsOnly)
{
    const auto tokens = Language::lemmaTokens("Apples, 2 pears", "en");
    // Spaces are tokens too: "Apples", ",", " ", "2", " ", "pears" make six, with pears at 5.
    ASSERT_EQ(tokens.size(), 6);
    EXPECT_EQ(tokens[0].lemma, "appl");
    EXPECT_FALSE(tokens[1].lemma); // ","
    EXPECT_FALSE(tokens[3].lemma); // "2"
    EXPECT_EQ(tokens[5].lemma, "pear");
    EXPECT_FALSE(Language::lemmaTokens("Apples", "xx").first().lemma);
}

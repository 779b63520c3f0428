/*
 * Guesses the language of recipe text by letting its sentences vote, and reduces words to their
 * base forms in a given language. Text that is too short or has no words falls back to the current
 * language, so the tests compare with that value and not with a fixed code. The last test runs the
 * same texts with composed and decomposed accents through both steps.
 */
#include "framework/text/LanguageDetection.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(LanguageDetection, ShortSingleSentencesAreNotJudged)
{
    const QString ui = String::currentLanguage();
    EXPECT_EQ(String::language(""), ui);
    EXPECT_EQ(String::language("Der Hund und die Katze"), ui);
    // Several pieces are present here, but digits alone cast no vote.
    EXPECT_EQ(String::language("123 456. 789\n000"), ui);
}

TEST(LanguageDetection, CountsSentenceVotes)
{
    // Three German sentences stand against two English ones, so the majority decides and not the
    // language of the last sentence.
    EXPECT_EQ(String::language("Die Zwiebeln in der Butter langsam anbraten und salzen. "
                               "Dann die Kartoffeln dazugeben und alles gut verrühren.\n"
                               "Bei mittlerer Hitze zwanzig Minuten kochen lassen. "
                               "Serve the soup hot with bread. Add salt and pepper to taste."),
              "de");
    // A long single sentence is judged as one piece.
    EXPECT_EQ(String::language("Preheat the oven and bake the bread for twenty minutes until golden"), "en");
}

TEST(LanguageDetection, RecipeTextsAreJoinedByLineFeeds)
{
    // With all three texts absent nothing can be judged. Below, one present text is enough to
    // decide.
    EXPECT_EQ(String::language(std::nullopt, std::nullopt, std::nullopt), String::currentLanguage());
    EXPECT_EQ(String::language(QString("Mettez le beurre dans la poêle et faites fondre doucement. "
                                       "Ajoutez les oignons émincés et laissez cuire dix minutes."),
                               std::nullopt, std::nullopt),
              "fr");
}

TEST(LanguageDetection, KnownLanguageKeepsOnlyTheFourCodes)
{
    EXPECT_EQ(String::knownLanguage("de"), "de");
    EXPECT_EQ(String::knownLanguage("fr"), "fr");
    // Codes outside the known set, the empty one included, give the current language.
    for (const QString code : {"es", "EN", "en-GB", ""})
        EXPECT_EQ(String::knownLanguage(code), String::currentLanguage()) << code.toStdString();
}

TEST(LanguageDetection, CurrentLanguageIsEnglishWithoutLocalizations)
{
    // The test program carries no string tables of its own.
    EXPECT_EQ(String::currentLanguage(), "en");
}

TEST(LanguageDetection, LemmatizesWordsAndKeepsTheRest)
{
    // Punctuation becomes a word of its own, so "tomatoes," turns into "tomato ,". Runs of spaces
    // shrink to one, and numbers stay as they are.
    EXPECT_EQ(String::lemmatized("eggs  and   3 tomatoes, chopped", "en"), "egg and 3 tomato , chop");
    EXPECT_EQ(String::lemmatized("  ", "en"), "");
    // For a language without word data the text comes back unchanged.
    EXPECT_EQ(String::lemmatized("Eier", "xx"), "Eier");
}

// Text pasted decomposed (each accent a combining mark after its letter) reads as the same text
// composed.
TEST(LanguageDetection, DecomposedTextReadsAsComposed)
{
    const struct {
        const char* text;
        const char* language;
    } cases[] = {
        {"Die Äpfel schälen und würfeln. Die Zwiebeln in der Butter dünsten, bis sie weich sind. "
         "Alles zusammen zehn Minuten köcheln lassen und mit Muskatnuss würzen.",
         "de"},
        {"Épluchez les pommes de terre et coupez-les en dés. Faites revenir les oignons émincés à feu doux. "
         "Ajoutez la crème fraîche et laissez mijoter dix minutes.",
         "fr"},
    };
    for (const auto& c : cases) {
        const QString composed = QString::fromUtf8(c.text);
        const QString decomposed = composed.normalized(QString::NormalizationForm_D);
        // Were both forms equal, for example because the literals above had been saved decomposed,
        // the comparisons below would prove nothing.
        ASSERT_NE(decomposed, composed);
        EXPECT_EQ(String::language(decomposed), c.language) << c.text;
        EXPECT_EQ(String::lemmatized(decomposed, c.language), String::lemmatized(composed, c.language)) << c.text;
    }
}

#include "framework/ingredients/IngredientTokenizer.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {

// Token strings are written with "·" for the space token.
QString spaced(const char16_t* tokens)
{
    return QString::fromUtf16(tokens).replace(u'·', u' ');
}

} // namespace

TEST(Tokenizer, TokenStrings)
{
    const struct {
        const char16_t* line;
        const char16_t* tokens;
    } cases[] = {
        {u"200 g flour", u"nnn·u·xxxxx"},
        {u"1 1/2 cups sugar", u"n·fff·uuuu·xxxxx"},
        {u"1½ cups", u"nv·uuuu"},
        {u".5 kg", u"dd·uu"},
        {u"1,5 kg", u"ddd·uu"},
        {u"1.5 kg", u"ddd·uu"},
        {u"2-3 apples", u"nsn·xxxxxx"},
        {u"ca. 200 g", u"pps·nnn·u"},
        {u"a pinch of salt", u"p·uuuuu·xx·xxxx"},
        {u"ein Ei", u"NNN·xx"},
        {u"one egg", u"NNN·xxx"},
        {u"zwanzig Eier", u"NNNNNNN·xxxx"},
        {u"einundzwanzig", u"NNNNNNNNNNNNN"},
        {u"12/25", u"fffff"},
        {u"1/2.5", u"fffdd"},
        {u"2.", u"ns"},
        {u"1/", u"ns"},
        {u"1/2/3", u"fffsn"},
        {u"", u""},
        {u"flour", u"xxxxx"},
        {u"2 Cups milk", u"n·uuuu·xxxx"},
        {u"salt and pepper", u"xxxx·sss·xxxxxx"},
        {u"3 (14 oz) cans", u"n·snn·uus·uuuu"},
        {u"1 cup, sifted", u"n·uuus·xxxxxx"},
        {u"l'huile", u"u·xxxxx"},
        // Unit phrases: matched as written, and only when no letter follows.
        {u"2 fl oz milk", u"n·uuuuu·xxxx"},
        {u"2 c. à soupe", u"n·uuuuuuuuuu"},
        {u"2 c. à soupeX", u"n·us·x·xxxxxx"},
        {u"1 n.b.", u"n·uuuu"},
        {u"1 n.B.", u"n·xsus"},
        // Digits of other scripts and superscripts are digits too.
        {u"٣ كوب", u"n·xxx"},
        {u"x²", u"xn"},
        // A letter written with a combining accent is a letter, and its word is looked up composed.
        {u"2 cuille\u0300re", u"n·uuuuuuuuu"},
        {u"2 Teelo\u0308ffel Zucker", u"n·uuuuuuuuuu·xxxxxx"},
        {u"Salz und O\u0308l", u"xxxx·sss·xxx"},
        {u"fu\u0308nf Eier", u"NNNNN·xxxx"},
        {u"2 EL geha\u0308uft", u"n·uu·pppppppp"},
        // ... and the accent on a unit phrase's last letter makes another word.
        {u"1 c. a\u0300 soupe\u0301", u"n·us·xx·xxxxxx"},
        // Decomposed text matches a precomposed phrase.
        {u"1 c. a\u0300 cafe\u0301", u"n·uuuuuuuuuuu"},
        // Degree and approximation words, also written as a sign.
        {u"scant 1/2 tsp", u"ppppp·fff·uuu"},
        {u"1 heaped tbsp", u"n·pppppp·uuuu"},
        {u"~5 cloves", u"pn·uuuuuu"},
        {u"• 2 cups", u"p·n·uuuu"},
        {u"unos 200 g", u"pppp·nnn·u"},
        // ... which never break up a unit phrase.
        {u"unos pocos", u"uuuuuuuuuu"},
        // Unit words that are letters of a name.
        {u"4 T-bone steaks", u"n·xsxxxx·xxxxxx"},
        {u"1 bouquet garni", u"n·xxxxxxx·xxxxx"},
        {u"1 Bouquets garnis", u"n·xxxxxxxx·xxxxxx"},
        {u"1 bouquet of parsley", u"n·uuuuuuu·xx·xxxxxxx"},
        {u"1 400-g-Dose", u"n·nnnsusuuuu"},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        EXPECT_EQ(String::normalize(line), spaced(c.tokens)) << line.toStdString();
    }
}

TEST(Tokenizer, KeepsLengthOnAnyText)
{
    const QString lines[] = {
        QString(100000, u'7'),
        QString(3000, QChar(0x00BD)),
        u"\U0001D7D3 cups"_qs, // a digit outside the basic plane
        QString(QChar(0xD800)) + u"2 cups"_qs + QChar(0xDC00),
        u"2 🍅🍅 tomatoes 👩‍🍳"_qs,
        u"1 l\u0301 milk"_qs,
        u"2 카 cups 米 g"_qs,
    };
    for (const auto& line : lines)
        EXPECT_EQ(String::normalize(line).size(), line.size());
    EXPECT_EQ(String::normalize(u"\U0001D7D3 cups"_qs), u"nn uuuu"_qs);
}

TEST(Tokenizer, NumberWordsFromSpellOut)
{
    const auto& words = String::numberWords();
    const struct {
        const char16_t* word;
        double value;
    } cases[] = {{u"one", 1},     {u"twenty", 20}, {u"zwei", 2}, {u"eins", 1}, {u"ein", 1},    {u"eine", 1},
                 {u"tre", 3},     {u"una", 1},     {u"deux", 2}, {u"une", 1},  {u"cent", 100}, {u"einundzwanzig", 21},
                 {u"ventuno", 21}};
    for (const auto& c : cases)
        EXPECT_EQ(words.value(QString::fromUtf16(c.word), -1), c.value) << QString::fromUtf16(c.word).toStdString();
    EXPECT_EQ(String::separatorWords().size(), 11);
    EXPECT_EQ(String::fillerWords().size(), 249);
}

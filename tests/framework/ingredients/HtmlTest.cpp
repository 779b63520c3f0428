/*
 * Compares the HTML made from ingredient lines, alone and as whole lists, with exact expected
 * markup. item() and heading() build the wrapper that each line gets, so the cases spell out only
 * the content. lineHtml() renders the first line of a text, while the list test goes through
 * ingredientsHtml().
 */
#include "framework/ingredients/IngredientReader.h"
#include "framework/ingredients/IngredientsHtml.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {

// The content is inserted as it is, so expected strings must already be escaped.
QString item(const QString& content)
{
    return u"<li itemprop=\"recipeIngredient\">"_qs + content + u"</li>"_qs;
}

QString heading(const QString& content)
{
    return u"<h3 itemprop=\"recipeIngredient\">"_qs + content + u"</h3>"_qs;
}

std::optional<QString> lineHtml(const QString& line)
{
    return String::ingredientsList(line).at(0).html();
}

} // namespace

TEST(IngredientsHtml, Lines)
{
    // A closing parenthetical loses its brackets and turns italic, but inside a link it stays
    // plain text. A link with a javascript: address keeps only its label. Markup characters are
    // escaped, triple braces are not touched.
    const struct {
        const char16_t* line;
        QString html;
    } cases[] = {
        {u"# Dough", heading(u"Dough"_qs)},
        {u"1 1/2 cups flour",
         item(u"<strong>1 <sup>1</sup>\u2044<sub>2</sub></strong> <strong>cups</strong> flour"_qs)},
        {u"1 egg (beaten)", item(u"<strong>1</strong> egg <i>beaten</i>"_qs)},
        {u"flour 200 g", item(u"flour <strong>200</strong> <strong>g</strong>"_qs)},
        {u"2 <b>eggs</b> & {{{script}}}", item(u"<strong>2</strong> &lt;b&gt;eggs&lt;/b&gt; &amp; {{{script}}}"_qs)},
        {u"1 cup [flour](https://example.com/?a=1&b=\"2\")",
         item(
             u"<strong>1</strong> <strong>cup</strong> <a href=\"https://example.com/?a=1&amp;b=&quot;2&quot;\">flour</a>"_qs)},
        {u"1 cup [flour](javascript:alert(1))", item(u"<strong>1</strong> <strong>cup</strong> flour"_qs)},
        {u"1 [egg (beaten)](https://e.com)", item(u"<strong>1</strong> <a href=\"https://e.com\">egg (beaten)</a>"_qs)},
        // Decomposed text: the accented letter belongs to its word, which is no litre.
        {u"Salz und O\u0308l", item(u"Salz und O\u0308l"_qs)},
        {u"2 Teelo\u0308ffel Zucker", item(u"<strong>2</strong> <strong>Teelo\u0308ffel</strong> Zucker"_qs)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineHtml(QString::fromUtf16(c.line)), c.html) << QString::fromUtf16(c.line).toStdString();
    // A blank line gives no HTML at all, not an empty item.
    EXPECT_FALSE(lineHtml(u"   "_qs));
}

TEST(IngredientsHtml, Lists)
{
    // Headings stand outside the lists, so each one closes the list before it, and the next plain
    // line opens a new one.
    const QString html = String::ingredientsHtml(u"# Dough\n200 g flour\n1 egg\n# Filling\n50 g sugar"_qs);
    EXPECT_EQ(html, heading(u"Dough"_qs) + u"<ul>"_qs + item(u"<strong>200</strong> <strong>g</strong> flour"_qs) +
                        item(u"<strong>1</strong> egg"_qs) + u"</ul>"_qs + heading(u"Filling"_qs) + u"<ul>"_qs +
                        item(u"<strong>50</strong> <strong>g</strong> sugar"_qs) + u"</ul>"_qs);
    EXPECT_EQ(String::ingredientsHtml(u"\n  \n"_qs), QString());
    // Two headings in a row must not leave an empty list between them.
    EXPECT_EQ(String::ingredientsHtml(u"salt\n# A\n# B"_qs),
              u"<ul>"_qs + item(u"salt"_qs) + u"</ul>"_qs + heading(u"A"_qs) + heading(u"B"_qs));
    const auto list = String::ingredients(u"a\nb"_qs);
    EXPECT_EQ(list.string, u"a\nb"_qs);
    EXPECT_EQ(list.entries.size(), 2);
}

/*
 * Checks what the page script reads out of HTML, one group of rules per test: structured data,
 * site rules, titles, text blocks, odd input and very large pages. Most tests build a page with
 * body and jsonLd or load one with page, evaluate it with run, and flatten one key of the
 * resulting map with values or urls to compare it with a string list. The script answers each key
 * with a list of small maps, and the tests rely on that shape throughout. Apart from the constant
 * address the tests share no state, so they can run in any order. The later ones also check how a
 * page is handed to the script, whole or in pieces, and how text is written as a string literal.
 */
#include "framework/extraction/PageScript.h"
#include "tests/framework/extraction/WebSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using nimo::test::evaluate;
using nimo::test::runPageScript;

namespace {

const QString pageUrl = QStringLiteral("https://example.com/dir/page.html");

// Loads a page from the pages folder of the test data as UTF-8. Several tests read the same files,
// so a change to one of them can shift counts that are expected elsewhere, such as the six text
// blocks of plain.html.
QString page(const QString& name)
{
    QFile file(QStringLiteral(NIMO_TEST_DATA "/pages/") + name);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Evaluates a page with the text blocks asked for. An evaluation that gives no map turns into an
// empty map here, which is why tests that expect empty lists first check that the map itself is
// not empty.
QVariantMap run(const QString& html, const QString& url = pageUrl)
{
    return runPageScript(html, url).toMap();
}

// Takes one field from each entry under a key. A key that is absent gives an empty list just as a
// key without entries does, so this cannot prove that a key exists; the first test does that with
// contains.
QStringList values(const QVariantMap& result, const QString& key, const QString& field = QStringLiteral("text"))
{
    QStringList out;
    // An entry that lacks the field still adds an empty string. The number of strings therefore
    // equals the number of entries, and a wrong field name shows up as blanks instead of as a
    // shorter list.
    for (const auto& entry : result.value(key).toList())
        out.append(entry.toMap().value(field).toString());
    return out;
}

// Addresses sit in the "url" field and not in "text", so values with its default field would give
// blanks for images and links.
QStringList urls(const QVariantMap& result, const QString& key = QStringLiteral("_images"))
{
    return values(result, key, QStringLiteral("url"));
}

// Wraps a fragment in a full page. The doctype keeps the page out of quirks mode, and tests on
// titles swap the words "Page title" for their own with replace, so that text must not change here
// alone.
QString body(const QString& inner, const QString& head = {})
{
    // Both parts go in through a single arg call, which fills the two places in one pass. With two
    // chained calls, a "%2" inside the head would be taken for the place of the body.
    return QStringLiteral("<!DOCTYPE html><html><head><title>Page title</title>%1</head><body>%2</body></html>")
        .arg(head, inner);
}

// The JSON goes in as it stands, unescaped, so that broken JSON reaches the script exactly as a
// test spells it. A closing script tag inside the text would end the element early.
QString jsonLd(const QString& json)
{
    return QStringLiteral("<script type=\"application/ld+json\">%1</script>").arg(json);
}

// Sets down the form of the answer that the other tests and their helpers build on: each key
// present even when the page gives nothing for it, and each entry a map of strings.
TEST(PageScript, AnswersEveryKeyAsAListOfStringMaps)
{
    const auto result = run(page("plain.html"));
    const QStringList keys = {"_link",        "_source",      "_id",           "_images",    "_title",
                              "_text",        "_ingredients", "_instructions", "_author",    "_yield",
                              "_prepTime",    "_cookTime",    "_totalTime",    "_category",  "_cuisine",
                              "_diet",        "_nutrition",   "_notes",        "_dataItems", "_noscript_redirect_",
                              "_imageWrapper"};
    // The list names 21 keys. Finding each of them and then comparing the sizes below shows that
    // the script answers these and no others, so a new key has to be added to the list.
    for (const auto& key : keys) {
        // An ASSERT, as the entries of a key that is absent would be an empty list and the inner
        // loops would pass without checking anything.
        ASSERT_TRUE(result.contains(key)) << key.toStdString();
        for (const auto& entry : result.value(key).toList()) {
            // The type is checked on the raw value because values converts with toString: a number
            // 8 would become "8" there and the wrong type would go unseen.
            for (const auto& value : entry.toMap())
                EXPECT_EQ(value.typeId(), QMetaType::QString) << key.toStdString();
        }
    }
    EXPECT_EQ(result.size(), keys.size());
}

// One page with the common parts of a JSON-LD recipe. The expected lists show which values are
// passed on as written and which are reshaped into lines.
TEST(PageScript, ReadsJsonLdRecipes)
{
    const auto result = run(page("jsonld.html"));
    EXPECT_EQ(values(result, "_title"), QStringList{"Lemon & Poppy Cake"});
    EXPECT_EQ(values(result, "_text"), QStringList{"A bright cake."});
    // The null inside the list is skipped; the rest of the page still counts.
    EXPECT_EQ(values(result, "_ingredients"), (QStringList{"200 g flour", "3 eggs", "1 lemon"}));
    // Section names become lines that start with "# ". The step on baking keeps its line break and
    // remains one entry, so a break inside a step does not part it the way it parts an ingredient.
    EXPECT_EQ(values(result, "_instructions"),
              (QStringList{"# Batter", "Whisk the eggs.", "Fold in the flour.", "# Baking",
                           "Bake for 45 minutes.\nCool on a rack.", "# Glaze", "Pour the glaze over the cake."}));
    // Relative and protocol-relative addresses are dropped, so is an image object without one.
    EXPECT_EQ(urls(result), (QStringList{"https://example.com/cake.jpg", "https://example.com/cake-2.jpg"}));
    // Each nutrition value turns into one line made of its property name, a colon and the value;
    // the property names stay in the spelling of the structured data.
    EXPECT_EQ(values(result, "_nutrition"), (QStringList{"calories: 250 kcal", "fatContent: 12 g"}));
    // The address is not the one the page was loaded under, so the link comes from the page's own
    // data here.
    EXPECT_EQ(urls(result, "_link"), QStringList{"https://example.com/lemon-cake?main"});
    EXPECT_EQ(values(result, "_author"), QStringList{"Ada Baker"});
    // Both yields are kept, in order, though they say nearly the same. Choosing between them is
    // not the script's part.
    EXPECT_EQ(values(result, "_yield"), (QStringList{"8", "8 slices"}));
    // The duration stays in its ISO 8601 form, here one hour and five minutes, and is not turned
    // into words.
    EXPECT_EQ(values(result, "_totalTime"), QStringList{"PT1H5M"});
    EXPECT_EQ(values(result, "_cuisine"), QStringList{"British"});
}

// The same few properties in the many forms that JSON-LD allows, each with the lines it must come
// to. The tests on nesting also make sure that extreme input costs at most the recipe's own lines,
// not the whole answer.
TEST(PageScript, JsonLdShapes)
{
    // Both lists are checked for each case, so an empty one is a demand too: that form must not
    // yield lines of that sort.
    struct Case {
        const char* name;
        QString json;
        QStringList ingredients;
        QStringList instructions;
    };
    // A step's name becomes a heading only if it says something else than the text: "Mix" with
    // "Mix well." gives "# Mix" and "Mix well.", while "Rest" with "Rest" gives one line. Nested
    // lists are flattened, so ["1 <b>egg</b>", 2], null and "salt" give "1 egg" and, as a number
    // alone joins the line after it, "2 salt". At 5,000 levels the inner value is given up. The
    // last case ends its lists in trailing commas, which strict JSON forbids, so the lenient
    // reading has to cope with the depth and still keep "b".
    const QList<Case> cases = {
        {"plain list at the top",
         R"([{"@type": "Thing"}, {"@type": "recipe", "recipeIngredient": ["a", "b"]}])",
         {"a", "b"},
         {}},
        {"type list with another type",
         R"({"@type": ["Recipe", "NewsArticle"], "recipeIngredient": ["a", "b"]})",
         {"a", "b"},
         {}},
        {"instructions as one HTML text",
         R"({"@type": "Recipe", "recipeInstructions": "<p>One.</p><p>Two.</p><ul><li>Three.</li></ul>"})",
         {},
         {"One.", "Two.", "Three."}},
        {"step name differs from text",
         R"({"@type": "Recipe", "recipeInstructions": [{"@type": "HowToStep", "name": "Mix", "text": "Mix well."}, {"@type": "HowToStep", "name": "Rest", "text": "Rest"}]})",
         {},
         {"# Mix", "Mix well.", "Rest"}},
        {"section with object steps",
         R"({"@type": "Recipe", "recipeInstructions": [{"@type": "HowToSection", "name": "Part", "itemListElement": {"text": ["x", "y"]}}]})",
         {},
         {"# Part", "x", "y"}},
        {"nested lists and numbers, a number alone joined to the name after it",
         R"({"@type": "Recipe", "recipeIngredient": [["1 <b>egg</b>", 2], null, "salt"]})",
         {"1 egg", "2 salt"},
         {}},
        {"cyclic-looking deep nesting",
         QString(R"({"@type": "Recipe", "recipeIngredient": %1"a"%2})")
             .arg(QString("[").repeated(5000), QString("]").repeated(5000)),
         {},
         {}},
        {"deep nesting read leniently",
         QString(R"({"@type": "Recipe", "recipeIngredient": ["b", %1"a",%2],})")
             .arg(QString("[").repeated(5000), QString("],").repeated(5000)),
         {"b"},
         {}},
    };
    for (const auto& test : cases) {
        // The paragraph gives the page some visible text; the lines compared below have to come
        // from the JSON-LD in the head.
        const auto result = run(body("<p>x</p>", jsonLd(test.json)));
        // The two nesting cases expect empty lists, and a failed evaluation would give those as
        // well. This check tells the two apart.
        ASSERT_FALSE(result.isEmpty()) << test.name;
        EXPECT_EQ(values(result, "_ingredients"), test.ingredients) << test.name;
        EXPECT_EQ(values(result, "_instructions"), test.instructions) << test.name;
    }
}

// Small pages with one flaw each. Several settle which source of ingredients wins: a structured
// recipe with two lines and its steps is kept against three loose lines in the page, but without
// steps it loses to them. Loose elements that hold only names, such as "flour" without its "2
// cups", do not replace structured lines that carry the amounts, even when the recipe has no
// steps.
TEST(PageScript, MendsWhatRealPagesGetWrong)
{
    // A case looks at one key only, so whatever else the page yields under other keys goes
    // unchecked.
    struct Case {
        const char* name;
        QString html;
        // Which key to read. For "_images" the loop compares addresses, for the rest it compares
        // text.
        const char* key;
        QStringList expected;
        QString url = pageUrl;
    };
    // A single ingredient in a recipe plugin's markup, with the amount and name in the first place
    // and the notes in the second. Notes are put in parentheses unless they open with their own:
    // "diced " gives "2 carrots (diced)", "(diced)" must not become "((diced))", and "(diced),
    // divided" stays as it is.
    const QString plugin =
        R"(<ul><li class="wprm-recipe-ingredient">%1 <span class="wprm-recipe-ingredient-notes">%2</span></li></ul>)";
    // For titles, a part is cut off only when something vouches for it: the site's name in
    // og:site_name, JSON-LD, the host or the link home, a heading or social title that equals the
    // rest, or a part that speaks of recipes. "Lemon Cake | Cooking Site" with that site name
    // gives "Lemon Cake", whereas "Salt - Pepper" has no such support and stays whole. A heading
    // equal to the full title protects it, so "Lemon Cake Recipe" keeps its last word there.
    // Structured titles lose the site's name but no section.
    const QList<Case> cases = {
        {"notes in parentheses of their own",
         plugin.arg("2 carrots", "(diced)"),
         "_ingredients",
         {"2 carrots (diced)"}},
        {"notes with a price", plugin.arg("1 cup rice", "($1.20)"), "_ingredients", {"1 cup rice ($1.20)"}},
        {"notes with a trailing space", plugin.arg("2 carrots", "diced "), "_ingredients", {"2 carrots (diced)"}},
        {"notes that open with their own parentheses",
         plugin.arg("2 carrots", "(diced), divided"),
         "_ingredients",
         {"2 carrots (diced), divided"}},
        {"notes with a space inside their parentheses",
         plugin.arg("2 carrots", R"((diced <span class="price"></span>))"),
         "_ingredients",
         {"2 carrots (diced)"}},
        {"doubled and spaced parentheses in structured data",
         body("",
              jsonLd(R"j({"@type": "Recipe", "recipeIngredient": ["2 carrots ((diced))", "1 cup rice ( $1.20 )"]})j")),
         "_ingredients",
         {"2 carrots (diced)", "1 cup rice ($1.20)"}},
        {"site name after a bar",
         body("", R"(<meta property="og:site_name" content="Cooking Site">)")
             .replace("Page title", "Lemon Cake | Cooking Site"),
         "_title",
         {"Lemon Cake"}},
        {"host name after a dash",
         body("").replace("Page title", "Lemon Cake - Site Name"),
         "_title",
         {"Lemon Cake"},
         "https://www.site-name.example/cakes/lemon"},
        {"host name with its suffix after a bar",
         body("").replace("Page title", "Lemon Cake | www.CookingSite.com"),
         "_title",
         {"Lemon Cake"},
         "https://cookingsite.com/lemon"},
        {"site name written as a domain, after a guillemet",
         body("", R"(<meta property="og:site_name" content="Cooking-Site.co.uk">)")
             .replace("Page title", "Lemon Cake » Cooking Site"),
         "_title",
         {"Lemon Cake"}},
        {"site name after a bar without spaces",
         body("", R"(<meta property="og:site_name" content="Cooking Site">)")
             .replace("Page title", "Lemon Cake|Cooking Site"),
         "_title",
         {"Lemon Cake"}},
        {"a section after the site's name",
         body("", R"(<meta property="og:site_name" content="Food Site">)")
             .replace("Page title", "Lemon Chicken | Chicken Recipes | Food Site"),
         "_title",
         {"Lemon Chicken"}},
        {"the word for recipe after a dash", body("").replace("Page title", "Stamppot boerenkool – Recept"), "_title",
         {"Stamppot boerenkool"}},
        {"a recipe suffix", body("").replace("Page title", "Best Lemon Cake Recipe"), "_title", {"Best Lemon Cake"}},
        {"a recipe prefix", body("").replace("Page title", "Recipe: Lemon Cake"), "_title", {"Lemon Cake"}},
        {"a heading that names the recipe so keeps it",
         body("<h1>Lemon Cake Recipe</h1>").replace("Page title", "Lemon Cake Recipe"),
         "_title",
         {"Lemon Cake Recipe"}},
        {"the site's name in its link home",
         body(R"(<a href="/">Kitchen Notes</a>)").replace("Page title", "Lemon Cake — Kitchen Notes"),
         "_title",
         {"Lemon Cake"}},
        {"the site's name in its JSON-LD",
         body("", jsonLd(R"({"@graph": [{"@type": "WebSite", "name": "Kitchen Notes"}]})"))
             .replace("Page title", "Lemon Cake · Kitchen Notes"),
         "_title",
         {"Lemon Cake"}},
        {"half a character in structured data",
         body("", jsonLd(R"({"@type": "Recipe", "recipeIngredient": ["2 eggs \ud83d beaten", "\ude00 salt"]})")),
         "_ingredients",
         {QString::fromUtf16(u"2 eggs \uFFFD beaten"), QString::fromUtf16(u"\uFFFD salt")}},
        {"a dash that is part of the title",
         body("").replace("Page title", "Salt - Pepper"),
         "_title",
         {"Salt - Pepper"}},
        {"the site's name between the title and a section",
         body("", R"(<meta property="og:site_name" content="Little Green Kitchen">)")
             .replace("Page title", "Mushroom Risotto | Little Green Kitchen | Dinner"),
         "_title",
         {"Mushroom Risotto"}},
        {"the host's words between the title and a section",
         body("").replace("Page title", "Prawn Tacos - Cooking Corner - Quick Dinners"),
         "_title",
         {"Prawn Tacos"},
         "https://www.cookingcorner.example/quick-dinners/prawn-tacos"},
        {"a section of recipes after the title",
         body("").replace("Page title", "Lemon Garlic Chicken | Chicken Recipes"),
         "_title",
         {"Lemon Garlic Chicken"}},
        {"the page's heading names the title",
         body("<h1>Sunday Roast Chicken</h1>").replace("Page title", "Sunday Roast Chicken | Weeknight Ideas | Mains"),
         "_title",
         {"Sunday Roast Chicken"}},
        {"the social title names the title",
         body("", R"(<meta name="twitter:title" content="Best Carrot Cake">)")
             .replace("Page title", "Best Carrot Cake | The Flour Jar | Cakes"),
         "_title",
         {"Best Carrot Cake"}},
        {"a heading that is the whole title keeps it",
         body("<h1>Fish - Chips</h1>").replace("Page title", "Fish - Chips"),
         "_title",
         {"Fish - Chips"}},
        {"a structured title stays as it is",
         body("", jsonLd(R"({"@type": "Recipe", "name": "Lemon Cake | Cakes Recipes"})")),
         "_title",
         {"Lemon Cake | Cakes Recipes"}},
        {"the site's name after a structured title",
         body("", R"(<meta property="og:site_name" content="Cooking Site">)" +
                      jsonLd(R"({"@type": "Recipe", "name": "Lemon Cake \u2014 Cooking Site"})")),
         "_title",
         {"Lemon Cake"}},
        {"the ingredients' older property name",
         body("", jsonLd(R"({"@type": "Recipe", "ingredients": ["1 egg", "2 cups flour"]})")),
         "_ingredients",
         {"1 egg", "2 cups flour"}},
        {"fields of structured ingredients joined with a space before the comma",
         body("",
              jsonLd(R"({"@type": "Recipe", "recipeIngredient": ["2 leeks , sliced ", "1 lemon , zested , juiced"]})")),
         "_ingredients",
         {"2 leeks, sliced", "1 lemon, zested, juiced"}},
        {"properties outside an item that name a recipe's parts",
         body(R"(<ul><li itemprop="recipeIngredient">1 egg</li><li itemprop="recipeIngredient">2 figs</li></ul>)"),
         "_ingredients",
         {"1 egg", "2 figs"}},
        {"properties outside an item that name only the page",
         body("", R"(<meta itemprop="name" content="Cooking Site"><meta itemprop="description" content="Cakes">)"),
         "_title",
         {"Page title"}},
        {"names alone outside an item, beside structured lines of a recipe without steps",
         body(R"(<ul><li><div>2 cups</div><span itemprop="ingredients">flour</span></li>)"
              R"(<li><div>1</div><span itemprop="ingredients">egg</span></li></ul>)",
              jsonLd(R"({"@type": "Recipe", "recipeIngredient": ["2 cups flour", "1 egg"]})")),
         "_ingredients",
         {"2 cups flour", "1 egg"}},
        {"names alone in a microdata item, beside structured lines",
         body(R"(<div itemscope itemtype="https://schema.org/Recipe"><h3 itemprop="recipeIngredient">Dough</h3>)"
              R"(<span itemprop="recipeIngredient">Plain Flour</span><span itemprop="recipeIngredient">eggs</span>)"
              R"(<span itemprop="recipeIngredient">salt</span></div>)",
              jsonLd(R"({"@type": "Recipe", "recipeIngredient": ["200 g plain flour", "2 eggs", "salt"]})")),
         "_ingredients",
         {"200 g plain flour", "2 eggs", "salt"}},
        {"more lines outside an item, beside a whole structured recipe",
         body(R"(<ul><li itemprop="recipeIngredient">1 egg</li><li itemprop="recipeIngredient">2 figs</li>)"
              R"(<li itemprop="recipeIngredient">3 dates</li></ul>)",
              jsonLd(R"({"@type": "Recipe", "recipeIngredient": ["1 egg", "2 figs"],)"
                     R"( "recipeInstructions": "Mix and bake."})")),
         "_ingredients",
         {"1 egg", "2 figs"}},
        {"more lines outside an item, beside a structured recipe without steps",
         body(R"(<ul><li itemprop="recipeIngredient">1 egg</li><li itemprop="recipeIngredient">2 figs</li>)"
              R"(<li itemprop="recipeIngredient">3 dates</li></ul>)",
              jsonLd(R"({"@type": "Recipe", "recipeIngredient": ["1 egg", "2 figs"]})")),
         "_ingredients",
         {"1 egg", "2 figs", "3 dates"}},
        {"line breaks inside structured ingredients",
         body("", jsonLd(R"({"@type": "Recipe", "recipeIngredient": ["250 g butter<br>250 g sugar<br/>3 tbsp syrup",)"
                         R"( "425 g oats\n1 pinch of salt", "1 egg\u2028100 ml milk"]})")),
         "_ingredients",
         {"250 g butter", "250 g sugar", "3 tbsp syrup", "425 g oats", "1 pinch of salt", "1 egg", "100 ml milk"}},
        {"several types",
         body("", jsonLd(R"({"@type": ["NewsArticle", "Recipe"], "name": "Both"})")),
         "_title",
         {"Both"}},
        {"several microdata types",
         body(
             R"(<div itemscope itemtype="https://schema.org/Recipe https://schema.org/HowTo"><span itemprop="recipeIngredient">1 egg</span></div>)"),
         "_ingredients",
         {"1 egg"}},
        {"trailing commas",
         body("", jsonLd(R"({"@type": "Recipe", "recipeIngredient": ["a", "b",],})")),
         "_ingredients",
         {"a", "b"}},
        {"raw tabs in strings",
         body("", jsonLd("{\"@type\": \"Recipe\", \"recipeIngredient\": [\"a\tb\"]}")),
         "_ingredients",
         {"a b"}},
        {"an HTML comment around",
         body("", jsonLd(R"(<!-- {"@type": "Recipe", "name": "Hidden"} -->)")),
         "_title",
         {"Hidden"}},
        {"trailing commas in nested objects, commas kept inside strings",
         body("", jsonLd(R"(<!--{"@type": "Recipe", "recipeIngredient": ["salt, [to taste]", "b",],
             "recipeInstructions": [{"@type": "HowToStep", "text": "Mix, then rest.",}, ],}-->)")),
         "_instructions",
         {"Mix, then rest."}},
        {"a stray character after", body("", jsonLd(R"({"@type": "Recipe", "name": "Stray"};)")), "_title", {"Stray"}},
        {"yield as a quantity",
         body(
             "",
             jsonLd(
                 R"({"@type": "Recipe", "recipeYield": {"@type": "QuantitativeValue", "value": 8, "unitText": "servings"}})")),
         "_yield",
         {"8 servings"}},
        {"yield as a microdata quantity",
         body(
             R"(<div itemscope itemtype="https://schema.org/Recipe"><div itemprop="recipeYield" itemscope itemtype="https://schema.org/QuantitativeValue"><span itemprop="value">12</span> <span itemprop="unitText">muffins</span></div></div>)"),
         "_yield",
         {"12 muffins"}},
        {"invisible characters at line ends",
         body(
             "",
             jsonLd(
                 "{\"@type\": \"Recipe\", \"recipeIngredient\": [\"\u200b200 g flour\u00ad\", \"\ufeff1 egg\u200d\"]}")),
         "_ingredients",
         {"200 g flour", "1 egg"}},
        {"a line break inside a microdata value",
         body(
             R"(<div itemscope itemtype="https://schema.org/Recipe"><span itemprop="recipeIngredient">2 cups<br>flour</span><span itemprop="recipeIngredient">1 egg</span></div>)"),
         "_ingredients",
         {"2 cups flour", "1 egg"}},
        {"a line break inside a microdata attribute",
         body(
             R"(<div itemscope itemtype="https://schema.org/Recipe"><meta itemprop="recipeIngredient" content="2 cups&#10;flour"></div>)"),
         "_ingredients",
         {"2 cups flour"}},
        {"a background image keeps its case",
         body(
             R"x(<div class="header"><div class="header-frame"><div style="background-image: url('https://example.com/Images/Cake.JPG')"></div></div></div>)x"),
         "_images",
         {"https://example.com/Images/Cake.JPG"}},
    };
    for (const auto& test : cases) {
        // Each case brings its own address, which is pageUrl unless it says otherwise.
        const auto result = run(test.html, test.url);
        const QString key = QString::fromLatin1(test.key);
        // Images have no use for the "text" field that values reads by default, so they take the
        // other branch. The case's name is the only thing in the message that tells one failure
        // from another.
        EXPECT_EQ(key == "_images" ? urls(result) : values(result, key), test.expected) << test.name;
    }
}

// Menus, breadcrumbs, info boxes and the like must not turn up among the text blocks, while the
// recipe beside them must. Both halves are needed: a script that returned no text at all would
// pass the first.
TEST(PageScript, LeavesPageFurnitureOutOfTheTextBlocks)
{
    // The strings are fragments to search for, not whole blocks. The search is case-sensitive and
    // finds parts of words, so a piece of furniture must be chosen that the recipe's own text does
    // not contain.
    const struct {
        const char* page;
        QStringList furniture;
        QStringList recipe;
    } cases[] = {
        {"clutter-menu.html",
         {"Home", "Fresh recipes", "Starters", "ten best"},
         {"8 figs, halved", "Drizzle with honey"}},
        {"clutter-breadcrumbs.html",
         {"You are here", "Soups", "Kitchen", "Greens"},
         {"500 g peas", "Soften the onion"}},
        {"clutter-links.html", {"Products", "vegan"}, {"1 tsp salt", "Read more about flour"}},
        {"clutter-trail.html",
         {"Home", "Desserts", "Cakes", "All rights reserved", "weekly letter", "Imprint"},
         {"2 lemons", "Whisk the eggs"}},
        {"clutter-infobox.html",
         {"Makes", "Cook Time", "Course", "Dessert", "Prep Time", "20 minutes", "Total Time", "Servings", "310 kcal"},
         {"200 g flour", "bake for 45 minutes"}},
        {"clutter-boxes.html",
         {"official website", "cookies", "Pin it", "carrot soup", "Archives", "Minute Pasta"},
         {"500 g frozen peas", "Soften the onion"}},
    };
    for (const auto& c : cases) {
        // The blocks are joined with line breaks so that the end of one and the start of the next
        // cannot run together into a match that no block holds.
        const QString blocks = values(run(page(c.page)), "_dataItems").join("\n");
        for (const auto& text : c.furniture)
            EXPECT_FALSE(blocks.contains(text)) << c.page << ": " << text.toStdString();
        for (const auto& text : c.recipe)
            EXPECT_TRUE(blocks.contains(text)) << c.page << ": " << text.toStdString();
    }
}

// The same kinds of fields as in the JSON-LD test, read from item properties in the page's markup.
// Section names again come out as "# " lines among the ingredients.
TEST(PageScript, ReadsMicrodata)
{
    const auto result = run(page("microdata.html"));
    EXPECT_EQ(values(result, "_title"), QStringList{"Green Pea Soup"});
    EXPECT_EQ(values(result, "_text"), QStringList{"Quick and green."});
    EXPECT_EQ(values(result, "_ingredients"), (QStringList{"# For the soup", "500 g peas", "1 onion"}));
    EXPECT_EQ(values(result, "_instructions"), (QStringList{"Cook the onion.", "Add the peas and blend."}));
    // Without a layout the image's source comes from its markup, resolved against the page.
    EXPECT_EQ(urls(result), QStringList{"https://example.com/dir/images/soup.jpg"});
    // The times are handed on as the page gives them, one as an ISO 8601 duration and one in
    // words. Whoever uses these keys has to accept both forms.
    EXPECT_EQ(values(result, "_prepTime"), QStringList{"PT10M"});
    EXPECT_EQ(values(result, "_cookTime"), QStringList{"20 minutes"});
    EXPECT_EQ(values(result, "_author"), QStringList{"Cook Bea"});
    // The link equals the address the page was evaluated under.
    EXPECT_EQ(urls(result, "_link"), QStringList{pageUrl});
}

// RDFa marks the same properties with typeof and property instead of itemtype and itemprop. The
// image has no src, only a srcset.
TEST(PageScript, ReadsRdfaAndSrcsetImages)
{
    const auto html = body(R"(<div><div vocab="https://schema.org/" typeof="Recipe">
        <span property="name">Flat bread</span>
        <img property="image" srcset="img/small.jpg 300w, img/large.jpg 900w">
        <span property="recipeIngredient">flour</span><span property="recipeIngredient">water</span>
        </div></div>)");
    const auto result = run(html);
    EXPECT_EQ(values(result, "_title"), QStringList{"Flat bread"});
    EXPECT_EQ(values(result, "_ingredients"), (QStringList{"flour", "water"}));
    // The first candidate of the srcset is taken, not the widest: the 300w file is expected
    // although a 900w one follows. Its width mark is cut off and the rest is resolved against the
    // page's folder.
    EXPECT_EQ(urls(result), QStringList{"https://example.com/dir/img/small.jpg"});
}

// Ingredients, steps and notes read from a recipe plugin's own markup. An ingredient's notes end
// up in parentheses behind it, as in "400 g tomatoes (chopped)", and a group's name becomes a "# "
// line.
TEST(PageScript, ReadsThePluginMarkup)
{
    const auto result = run(page("plugin.html"));
    EXPECT_EQ(values(result, "_ingredients"), (QStringList{"# Sauce", "400 g tomatoes (chopped)", "2 garlic cloves"}));
    EXPECT_EQ(values(result, "_instructions"), (QStringList{"Simmer the tomatoes.", "Toss with pasta."}));
    EXPECT_EQ(values(result, "_notes"), QStringList{"Keeps for two days."});
}

// Follows one page on which a site rule and JSON-LD both offer a recipe. The first half shows the
// rule winning, the second changes the JSON-LD until it wins instead. Two short pages between them
// check how class names are matched.
TEST(PageScript, SiteRulesAndTheirPrecedence)
{
    const auto result = run(page("siterule.html"));
    EXPECT_EQ(values(result, "_title"), QStringList{"Rule Title"});
    // Eight entries each: the site rule ranks first.
    EXPECT_EQ(values(result, "_ingredients").value(0), "# Dough");
    // value(1) gives an empty string when the list is too short, so a missing line fails the
    // comparison instead of stopping the program as an index out of range could.
    EXPECT_EQ(values(result, "_ingredients").value(1), "1 cup flour");
    // One JSON-LD step against six from the rule: the rule wins.
    EXPECT_EQ(values(result, "_instructions"), (QStringList{"# Method", "Mix.", "Knead.", "Bake.", "Eat.", "Clean."}));
    // Only the title, ingredients and steps are contested here; the notes and the background image
    // are expected once each.
    EXPECT_EQ(values(result, "_notes"), QStringList{"Rest the dough."});
    EXPECT_EQ(urls(result), QStringList{"https://example.com/bg.jpg"});

    // Works on a copy of the page's text, so the file and the other tests that read it are
    // untouched.
    auto longer = page("siterule.html");
    // Gives the JSON-LD a ninth ingredient and a second step. The replacement needs this exact
    // text in the file: if the file is reworded nothing is replaced, and the count of nine below
    // fails.
    longer.replace(R"("h"], "recipeInstructions": "Do it all.")", R"("h", "i"], "recipeInstructions": ["One", "Two"])");
    // Without a doctype the page is in quirks mode, where class names ignore case.
    const auto quirks = run("<html><body><div class=\"Recipe-Notes\">Chill first.</div></body></html>");
    EXPECT_EQ(values(quirks, "_notes"), QStringList{"Chill first."});
    // A class spelt with a character reference only the parsed page tells.
    const auto referenced = run(body("<div class=\"recipe&#45;notes\">Chill first.</div>"));
    EXPECT_EQ(values(referenced, "_notes"), QStringList{"Chill first."});

    const auto second = run(longer);
    // Nine structured lines now stand against the rule's eight, so the longer list is taken and
    // starts with "a" instead of "# Dough".
    EXPECT_EQ(values(second, "_ingredients").size(), 9);
    EXPECT_EQ(values(second, "_ingredients").value(0), "a");
    // Two structured steps are enough to be taken although the rule still offers more lines.
    // Compare the single step above, which lost: length alone does not decide for instructions.
    EXPECT_EQ(values(second, "_instructions"), (QStringList{"One", "Two"}));
}

// Rules can also find their part of the page by an attribute other than a plain class name. Each
// snippet is a minimal page for one such rule.
TEST(PageScript, SiteRulesThatNameAttributes)
{
    // Tag and attribute names in capitals must match, since HTML ignores their case, but the
    // attribute's value keeps its own. The notes are found although their class carries the ending
    // "-x1" and a second class follows it. In the first snippet the heading becomes "# Dough" and
    // each inner row a line.
    const struct {
        const char* html;
        const char* key;
        QStringList expected;
    } cases[] = {
        {"<DIV DATA-TESTID=\"IngredientList\"><div><h3>Dough</h3><div>1 cup flour</div><div>2 eggs</div></div></DIV>",
         "_ingredients",
         {"# Dough", "1 cup flour", "2 eggs"}},
        {"<div class=\"CooksNotesWrapper-x1 box\"><div><div><p>Chill the dough.</p></div></div></div>",
         "_notes",
         {"Chill the dough."}},
        {"<p><span cs-content=\"activity.yield\">Serves 4</span></p>", "_yield", {"Serves 4"}},
    };
    // The key and the expected lines come from the row, and the snippet itself serves as the
    // message, as the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(values(run(body(QString::fromUtf8(c.html))), c.key), c.expected) << c.html;
}

// Without a recipe in the markup, the script must leave ingredients and steps empty and not guess
// at them. Title, description and image then come from the page's general data, and the text
// blocks carry the rest for later reading.
TEST(PageScript, PageFallbacksWithoutARecipe)
{
    const auto result = run(page("plain.html"));
    EXPECT_TRUE(values(result, "_ingredients").isEmpty());
    EXPECT_TRUE(values(result, "_instructions").isEmpty());
    EXPECT_EQ(values(result, "_title"), QStringList{"Grandma's Apple Crumble"});
    EXPECT_EQ(values(result, "_text"), QStringList{"The crumble everyone asks for."});
    // One image address is expected, so pictures elsewhere on the page must not be added to it.
    EXPECT_EQ(urls(result), QStringList{"https://example.com/crumble.jpg"});
    EXPECT_EQ(urls(result, "_link"), QStringList{pageUrl});
    const auto texts = values(result, "_dataItems");
    // Six is the number of blocks left once comments, navigation and footer are gone. The checks
    // below name one phrase for each of these, which makes clear what slipped in when the count is
    // off.
    EXPECT_EQ(texts.size(), 6);
    EXPECT_FALSE(texts.join("\n").contains("Lovely recipe"));
    EXPECT_FALSE(texts.join("\n").contains("Home"));
    EXPECT_FALSE(texts.join("\n").contains("Copyright"));

    // A very short og:title is passed over in favour of the page's title element: "Short" loses to
    // "Page title", while "Long & good" below wins against it.
    const auto shortTitle = run(body("", R"(<meta property="og:title" content="Short">)"));
    EXPECT_EQ(values(shortTitle, "_title"), QStringList{"Page title"});
    // The ampersand is written as a character reference in the attribute and must arrive decoded.
    const auto ogTitle = run(body("", R"(<meta property="og:title" content="Long &amp; good">)"));
    EXPECT_EQ(values(ogTitle, "_title"), QStringList{"Long & good"});
}

// The third argument of runPageScript asks for the text blocks to be left out once the recipe is
// complete. The first three checks cover the page with and without the request, and a page without
// a recipe, which keeps its six blocks even when asked.
TEST(PageScript, TextBlocksAreLeftOutOfCompleteRecipesOnlyWhenAsked)
{
    EXPECT_FALSE(values(run(page("jsonld.html")), "_dataItems").isEmpty());
    EXPECT_TRUE(runPageScript(page("jsonld.html"), pageUrl, true).toMap().value("_dataItems").toList().isEmpty());
    EXPECT_EQ(runPageScript(page("plain.html"), pageUrl, true).toMap().value("_dataItems").toList().size(), 6);
    // Instructions the record's cleaning drops do not make a recipe complete.
    const QStringList dropped = {"Get the full method on our site...", "Step 1", "ok", "12.", "# Method"};
    // Each of these looks like a step but has no instruction in it. Taking one at face value would
    // count the recipe as complete and throw away the text from which the steps could still be
    // read.
    for (const QString& step : dropped) {
        // The two ingredients are the same in every pass, so the step alone decides whether the
        // recipe counts as complete.
        const QString html =
            body("<p>x</p>",
                 jsonLd(QStringLiteral(
                            R"({"@type": "Recipe", "recipeIngredient": ["a", "b"], "recipeInstructions": ["%1"]})")
                            .arg(step)));
        // The blocks must be there although leaving them out was asked for.
        EXPECT_FALSE(runPageScript(html, pageUrl, true).toMap().value("_dataItems").toList().isEmpty())
            << step.toStdString();
    }
}

// Pages that send readers without scripts elsewhere do so with a refresh inside noscript.
TEST(PageScript, NoscriptRefresh)
{
    // The whole content of the refresh is returned, delay included, and its relative address is
    // not resolved; taking it apart is left to the caller.
    EXPECT_EQ(values(run(page("noscript.html")), "_noscript_redirect_"), QStringList{"0; url=/real-page"});
}

// How visible text is cut into blocks and where each block says it comes from. Later stages depend
// on both, so the cases cover lists, tables, layout styles and pages that part an amount from its
// name.
TEST(PageScript, TextBlocks)
{
    // The texts and paths run in parallel: the first path belongs to the first text. A case needs
    // as many of one as of the other.
    struct Case {
        const char* name;
        QString html;
        QStringList texts;
        QStringList paths;
    };
    // A single line break stays inside a block and two part it, so "One<br>Two<br><br>Three" gives
    // "One\nTwo" and "Three". A bare amount joins the line after it, as in "1" and "chicken
    // carcass", unless that line has an amount of its own: "3" before "4 figs" stays alone. A flat
    // list is one block with the list's path, and a nested one becomes a block of its own. Boxes
    // side by side by flex or float read as one line, "a b". Paths carry no index, so neighbouring
    // paragraphs share one.
    const QList<Case> cases = {
        {"line breaks", "<p>One<br>Two<br><br>Three</p>", {"One\nTwo", "Three"}, {"/body/p", "/body/p"}},
        {"flat list",
         "<ul class=\"l\"><li>• 200 g flour,</li><li>1 egg</li></ul>",
         {"200 g flour\n1 egg"},
         {"/body/ul"}},
        {"nested list",
         "<ul><li>Dough<ul><li>flour</li><li>water</li></ul></li></ul>",
         {"Dough", "flour\nwater"},
         {"/body/ul/li", "/body/ul/li/ul"}},
        {"table",
         "<table><thead><tr><th>Qty</th><th>Item</th></tr></thead><tbody><tr><td>1</td><td>egg</td></tr><tr><td>2</td><td>figs</td></tr></tbody></table>",
         {"Qty Item", "1 egg\n2 figs"},
         {"/body/table", "/body/table/tbody"}},
        {"definition list", "<dl><dt>Term</dt><dd>First</dd><dd>Second</dd></dl>", {"First\nSecond"}, {"/body/dl"}},
        {"skipped parts",
         "<div class=\"Comments-Area\"><p>no</p></div><nav>no</nav><form><p>no</p></form><figure>no</figure><p>yes <span class=\"comment-count\">3</span></p>",
         {"yes 3"},
         {"/body/p"}},
        {"hidden by style", "<p>shown<span style=\"display:none\">hidden</span>too</p>", {"shown too"}, {"/body/p"}},
        {"flex parent", "<div style=\"display:flex\"><div>a</div><div>b</div></div>", {"a b"}, {"/body"}},
        {"floated", "<div><div style=\"float:left\">a</div>b</div>", {"a b"}, {"/body/div"}},
        {"invisible characters", "<p>\u200b200 g flour\u00ad<br>\ufeff1 egg</p>", {"200 g flour\n1 egg"}, {"/body/p"}},
        {"amounts in elements of their own",
         "<ul><li><div>40 gr</div><div>ontbijtspek</div></li><li><div>2</div><div>bay leaf</div></li></ul>",
         {"40 gr ontbijtspek\n2 bay leaf"},
         {"/body/ul"}},
        {"amounts over a line break",
         "<p>1<br>chicken carcass<br>1\u00bd tsp<br>salt<br>2 eggs<br>flour<br>3<br>4 figs</p>",
         {"1 chicken carcass\n1\u00bd tsp salt\n2 eggs\nflour\n3\n4 figs"},
         {"/body/p"}},
        {"a section's heading as the link that opens its panel",
         "<div><a href=\"javascript:void(0)\">Method</a></div><ol><li>Mix.</li></ol>",
         {"Method", "Mix."},
         {"/body/div", "/body/ol"}},
        {"a link that jumps to a section's heading",
         "<p><a href=\"#i\">Ingredients</a></p><h2>Ingredients</h2><ul><li>1 egg</li></ul>",
         {"Ingredients", "1 egg"},
         {"/body/h2", "/body/ul"}},
        {"an aside beside the article holding ingredients in rows of their own",
         "<article><p>Stir it all.</p></article><aside><div>200 g flour</div><div>2 eggs</div><div>1 tsp salt</div>"
         "</aside><aside><p>12 recipes</p><p>About us</p></aside>",
         {"Stir it all.", "200 g flour", "2 eggs", "1 tsp salt"},
         {"/body/article/p", "/body/aside/div", "/body/aside/div", "/body/aside/div"}},
        {"a unit alone over a column of amounts",
         "<div><div>Flour</div><div>KG</div><div>8.000</div></div>",
         {"Flour", "8.000"},
         {"/body/div/div", "/body/div/div"}},
        {"space before punctuation after inline elements",
         "<p><span>1 medium carrot</span>, peeled (<span>diced</span>).</p>",
         {"1 medium carrot, peeled (diced)."},
         {"/body/p"}},
    };
    for (const auto& test : cases) {
        const auto result = run(body(test.html));
        // Compares the order as well as the text, so blocks have to come in the order of the page.
        EXPECT_EQ(values(result, "_dataItems"), test.texts) << test.name;
        // Checked separately from the text, so that a failure shows whether the cutting or the
        // placing went wrong.
        EXPECT_EQ(values(result, "_dataItems", "path"), test.paths) << test.name;
    }
    // The class attribute is passed on as one string with its space, not split into single names.
    const auto classes = run(body("<ul class=\"l x\"><li>a</li></ul>"));
    EXPECT_EQ(values(classes, "_dataItems", "classes"), QStringList{"l x"});
}

// Input that could break the handover to the script or exhaust it: quotes, separators and closing
// tags in the address and text, characters of every width, very deep markup and a page of more
// than ten million characters.
TEST(PageScript, HostileInputGivesAResultOrNothing)
{
    // Holds both kinds of quote, a backslash and a closing script tag. Any of them could end a
    // literal or a script early if the address were pasted in without escaping.
    const QString url = QStringLiteral("https://example.com/it's/\"quoted\"/</script>/\\back");
    const QString text = QStringLiteral("Quotes \" ' and \\ backslashes, </script> and é ü 漢字 \u2028 done");
    // The text is escaped as HTML so that its closing script tag arrives as words to read and not
    // as a tag. The address is given as it is.
    const auto result = run(body("<h1>" + text.toHtmlEscaped() + "</h1>"), url);
    ASSERT_FALSE(result.isEmpty());
    EXPECT_EQ(urls(result, "_link"), QStringList{url});
    // The line separator U+2028 counts as white space, so the expected text has it replaced by a
    // space and runs of spaces drawn together.
    EXPECT_EQ(values(result, "_dataItems").value(0), QString(text).replace(QChar(0x2028), ' ').simplified());

    // Pages of either byte parity and with characters of every UTF-8 length arrive whole.
    for (const QString& odd : {QString(), QStringLiteral("x")}) {
        // The extra "x" moves everything behind it along by one place, so that each character is
        // tried at both an even and an odd position. The emoji take two UTF-16 units each and
        // would be spoilt by a cut between them.
        const QString wide = odd + QStringLiteral("عربي ש ŝ ­ 漢 😀 🧁 end");
        EXPECT_EQ(values(run("<!DOCTYPE html><h1>" + wide), "_dataItems").value(0), wide);
    }

    // The link has a property of its own but stands in the middle of a sentence, so it must not
    // split the text around it into several blocks.
    const auto resolved = run(body(
        R"(<div itemscope itemtype="https://schema.org/Recipe">See <a itemprop="url" href="../other">the other page</a> for the cake.</div>)"));
    EXPECT_EQ(values(resolved, "_dataItems").size(), 1);

    QString nested;
    // Makes 6,000 elements nested in each other, since each pass adds two, and none of them is
    // closed. The check below asks only for an answer, not for a particular text.
    for (int i = 0; i < 3000; ++i)
        nested += "<div><span>";
    EXPECT_FALSE(run(body(nested + "deep")).isEmpty());

    QString huge =
        body(QString("<p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit.</p>\n").repeated(150000),
             jsonLd(R"({"@type": "Recipe", "name": "Big", "recipeIngredient": ["x", "y"]})"));
    // The paragraph has 71 characters with its line break, so 150,000 of them come to 10,650,000.
    // The check keeps the page above ten million should its text be shortened later.
    ASSERT_GT(huge.size(), 10'000'000);
    // A page this size still gives its record within the evaluation's time.
    QString error;
    // The error is collected because an evaluation that was broken off would otherwise look like a
    // page without content.
    const auto big = runPageScript(huge, pageUrl, false, &error).toMap();
    EXPECT_EQ(error, QString());
    EXPECT_EQ(values(big, "_title"), QStringList{"Big"});
    // Of 150,000 paragraphs only 5,000 come back as blocks, which shows the ceiling on the list.
    // The title above is read in full nonetheless, since structured data does not count against
    // it.
    EXPECT_EQ(values(big, "_dataItems").size(), 5000);
}

// Evaluates each page twice, as it is and with clutter added, and demands the same answer. New
// files in the folder join in by themselves.
TEST(PageScript, APageExtractsAlikeWithAndWithoutItsCode)
{
    // What never reaches the page script: code, style sheets, drawings and comments, each
    // holding markup that would read as text if any of it leaked.
    const QString code = QStringLiteral("<script>var s = \"</p><p>Leaked step</p>\"; track(s);</script>"
                                        "<style>p::before { content: \"<li>Leaked</li>\" }</style>"
                                        "<!-- <p>Leaked comment</p> -->");
    // The drawing has a title element of its own, which must not be taken for the page's title,
    // and its word "Pin" must not turn up as text.
    const QString drawing = QStringLiteral("<svg viewBox=\"0 0 24 24\"><title>Pin</title><path d=\"M0 0h24v24H0z\"/>"
                                           "</svg><script async src=\"/ads.js\"></script>");
    const QDir fixtures(QStringLiteral(NIMO_TEST_DATA "/pages"));
    for (const QString& name : fixtures.entryList({"*.html"})) {
        const QString clean = page(name);
        // Clutter goes in at the end of both the head and the body, so that neither place can let
        // something through.
        QString cluttered = clean;
        cluttered.replace(QStringLiteral("</head>"), code + QStringLiteral("</head>"));
        cluttered.replace(QStringLiteral("</body>"), drawing + code + QStringLiteral("</body>"));
        // A file without either closing tag in lower case is left unchanged by the replacements.
        // Comparing it with itself would prove nothing, so it is skipped.
        if (cluttered == clean)
            continue;
        // Compares the complete maps, every key at once, so a leak shows wherever it ends up.
        EXPECT_EQ(run(cluttered), run(clean)) << name.toStdString();
    }
}

// Large pages are handed to the script in several pieces. The result must not depend on where the
// cuts fall, even within an escape or a pair of surrogates.
TEST(PageScript, APageHandedOverInPiecesReadsAsInOne)
{
    // Long enough for several pieces, with a pair of surrogates wherever a piece may end in
    // one of the two parities, and everything a literal escapes.
    const QString line = QStringLiteral("\"q\" \\ \u2028 é 🧁🧁🧁🧁");
    for (const QString& odd : {QString(), QStringLiteral("x")}) {
        // The lone "x" in the second pass shifts the 2,000 equal lines behind it by one, so a cut
        // that falls between two emoji in one pass falls inside one in the other.
        const QString html =
            body(odd + ("<p>" + line + "</p>").repeated(2000), jsonLd(R"({"@type": "Recipe", "name": "Long"})"));
        const auto pieces = pantry::PageScript::pieces(html, pageUrl);
        // Has to come before the size is read, which dereferences the result.
        ASSERT_TRUE(pieces);
        // At least four pieces are required. With a single piece the test would pass without a cut
        // ever being made.
        ASSERT_GT(pieces->size(), 3);
        const auto inPieces = run(html);
        const QString read = QString(line).replace(QChar(0x2028), ' ').simplified();
        // Counts the undamaged lines: one that was broken at a cut no longer matches and lowers
        // the number below 2,000.
        EXPECT_EQ(values(inPieces, "_dataItems").join('\n').count(read), 2000);
        // Evaluates the same page as one program and compares the whole answer. The count above
        // could miss damage outside the paragraphs; this does not.
        EXPECT_EQ(evaluate(*pantry::PageScript::program(html, pageUrl)).toMap(), inPieces);
    }
}

// Guards the running time of the lenient reading. Work that grows with the square of the number of
// objects would hardly show on a small page but would use up the evaluation's time here.
TEST(PageScript, SloppyJsonLdWithManyObjectsIsReadInTime)
{
    // Every review ends in a trailing comma, so only the lenient reading takes the recipe.
    const QString reviews =
        QStringLiteral(R"({"@type": "Review", "reviewBody": "Lovely, would bake again.",}, )").repeated(10000);
    // The name and ingredients stand before the 10,000 reviews in the same object, yet the object
    // cannot be closed until all of them are read. The list of reviews ends in a comma too.
    const QString html =
        body("<p>x</p>", jsonLd(R"({"@type": "Recipe", "name": "Long", "recipeIngredient": ["a", "b"], "review": [)" +
                                reviews + "]}"));
    QString error;
    const auto result = runPageScript(html, pageUrl, false, &error).toMap();
    // An empty error means the evaluation ran to its end; without this check a timeout would
    // appear as a wrong title.
    EXPECT_EQ(error, QString());
    EXPECT_EQ(values(result, "_title"), QStringList{"Long"});
    EXPECT_EQ(values(result, "_ingredients"), (QStringList{"a", "b"}));
}

} // namespace

// Checks the text of the literal itself, without evaluating it. Too little escaping would break
// the program that carries the page, and too much would only make a long page longer, so ordinary
// accented and Chinese characters must pass through unchanged.
TEST(PageScript, LiteralEscapesOnlyWhatAStringLiteralCannotHold)
{
    // Together the two units encode U+1F34B: 0x3c shifted left by ten bits, plus 0x34b, plus
    // 0x10000. Apart, or in the wrong order, they stand for no character.
    const QChar high(0xd83c), low(0xdf4b);
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("plain é 漢"), QStringLiteral("\"plain é 漢\"")},
        {QStringLiteral("a\"b\\c"), QStringLiteral("\"a\\\"b\\\\c\"")},
        {QStringLiteral("\n\t\r\u2028\u2029\x0b"), QStringLiteral("\"\\n\\t\\r\\u2028\\u2029\\u000b\"")},
        {QString(high) + low + QStringLiteral("x"), QStringLiteral("\"") + high + low + QStringLiteral("x\"")},
        {QStringLiteral("a") + low + high, QStringLiteral("\"a\\udf4b\\ud83c\"")},
        {QString(high) + QStringLiteral("\"\x01"), QStringLiteral("\"\\ud83c\\\"\\u0001\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pantry::PageScript::literal(c.text), c.expected) << c.text.toStdString();
}

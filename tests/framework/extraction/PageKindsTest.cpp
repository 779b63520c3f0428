/*
 * Reads saved web pages through the extraction and compares the record that comes out with the
 * title, ingredient lines and steps a reader of the page would note down. The test walks one table
 * of page descriptions: kindPage loads the HTML, fallbackRecord turns it into a record, and
 * fallbackLines flattens the record's lists so that they compare with plain string lists. The
 * fixture fills the shared runner slot before the test body and empties it afterwards, so the
 * whole table is worked through between those two calls. A page that cannot be loaded or that
 * yields no record ends the test at that point.
 */
#include "framework/extraction/ExtractionRunner.h"
#include "framework/extraction/Pantry.h"
#include "tests/framework/extraction/FallbackPageSet.h"
#include "tests/support/Printers.h"

#include <QFile>
#include <optional>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

// The shared runner is process-wide state, so it is set and cleared around the test body here. A
// further test that needs the runner should use this fixture through TEST_F; a plain TEST would
// not get the runner set up.
class PageKinds : public ::testing::Test {
protected:
    // Runs before the test body. A newly made runner means that nothing an earlier test left in
    // the shared slot can reach this one.
    void SetUp() override { ExtractionRunner::setShared(ExtractionRunner::make()); }
    // googletest calls this even after a failed ASSERT has left the test body early, so the slot
    // is emptied on that path too and no later test in the process finds this runner in it.
    void TearDown() override { ExtractionRunner::setShared(nullptr); }
};

// One row of the table: the page to load and what must come out of it. Rows are written as
// aggregates, so the order of the fields here is the order of the values there; a new field
// belongs at the end with a default, or the rows have to change with it.
struct Kind {
    // File name below the kinds folder of the test data. The rows give string literals, so the
    // pointer stays valid for the whole run.
    const char* file;
    // Says in words what is odd about the page. It is used only in the failure trace and has no
    // effect on the reading.
    const char* fault;
    // The address the page is read under. It matters to the result, since a site's name at the end
    // of a title can be recognised by the host.
    QString url;
    // The title alone, without a site name or section after it.
    QString title;
    // One entry for each line in page order. An entry that starts with "# " is a section name, as
    // in "# Rub" followed by the lines of that section.
    QStringList ingredients;
    // One entry for each step in page order, compared character by character, punctuation and
    // spacing included.
    QStringList steps;
    // Checked where given: the times a page shows only in its text.
    std::optional<QString> prepTime = {};
    // Left empty it means "not checked", not "the page has no time", so a row without times still
    // passes when the record holds some.
    std::optional<QString> cookTime = {};
};

// Loads one page as UTF-8, which the accented, German and French rows depend on. A file that does
// not open gives an empty string, which the test's check on empty HTML turns into a failure that
// names the page.
QString kindPage(const char* file)
{
    // The folder and "/kinds/" are joined by the compiler as adjacent literals, so NIMO_TEST_DATA
    // has to be a string literal and not a variable. The name goes through Latin-1, which is
    // enough as long as file names stay plain ASCII.
    QFile page(QStringLiteral(NIMO_TEST_DATA "/kinds/") + QLatin1String(file));
    // The open is tested before the read because readAll on a closed file would also return
    // nothing, but with a warning from Qt in the log.
    return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
}

// The section names in this page's ingredients ("# Rub", "# Fish", "# Tortillas") have no
// counterpart here: the steps must come out as one plain run of three.
const QStringList tacoSteps = {"Mix the rub and pat it all over the fish.",
                               "Fry the fish in the oil for three minutes a side, then flake it.",
                               "Warm the tortillas and fill them with fish, avocado and a squeeze of lime."};
// The page numbers these paragraphs, yet the expected lines start at the first word: the numbers
// must be gone. The degree sign needs this source file to be read as UTF-8.
const QStringList sodaBreadSteps = {
    "Heat the oven to 200 °C and dust a baking sheet with flour.",
    "Mix the flour, soda and salt in a large bowl and make a well in the middle.",
    "Pour in the buttermilk and bring it together quickly into a soft dough.",
    "Shape a round, cut a deep cross in the top and bake for 35 minutes.",
    "Cool on a wire rack for 20 minutes before slicing."};
// Shared by two rows that show the same recipe, one with microdata and one without structured
// data. Both pages also hold a print-only copy of the card, so reading both copies would give
// twelve lines where these six are expected.
const QStringList barleyIngredients = {"1 cup pearl barley",      "1 lemon, zested and juiced",
                                       "3 tablespoons olive oil", "1 small cucumber, diced",
                                       "1/2 cup chopped parsley", "Salt and pepper"};
// Goes with barleyIngredients in the same two rows. A print copy that slipped through would repeat
// these three steps.
const QStringList barleySteps = {
    "Simmer the barley in salted water until tender, about 30 minutes, then drain and cool.",
    "Whisk the lemon zest, lemon juice and olive oil with a pinch of salt.",
    "Toss the barley with the cucumber, parsley and dressing, and season to taste."};

} // namespace

// Pages written after kinds of real page that came out wrong, each with what its reader sees:
// the whole road, page script and classifiers, must give that.
TEST_F(PageKinds, GiveWhatTheirReadersSee)
{
    // Each row has one oddity, and the expected lists show how it must be settled. A count and its
    // can belong on one line, as in "1 14½-ounce can diced tomatoes". Section names keep the
    // page's own spelling, so "# For the Salad" has no colon while "# For the Vinaigrette:" does.
    // A label that leads its step's own paragraph stays ("Step 1: Heat the oven"), whereas labels
    // that stand between the steps as blocks of their own are not expected at all. When adding a
    // row, take the expected text from what the page shows a reader, not from what the extraction
    // returns.
    const QList<Kind> kinds = {
        {"plugin-printable-copy.html",
         "a plugin's printable copy of the list beside the list",
         "https://weeknightpot.example/black-bean-chili",
         "Smoky Black Bean Chili",
         {"2 tbsp olive oil", "1 large onion (diced)", "3 cloves garlic", "1 red pepper", "2 tsp smoked paprika",
          "1 tsp ground cumin", "2 cans black beans (drained)", "400 g chopped tomatoes", "250 ml vegetable stock"},
         {"Soften the onion, garlic and pepper in the oil for eight minutes.",
          "Stir in the spices, then the beans, tomatoes and stock.",
          "Simmer for thirty minutes, stirring now and then, and season to taste."}},
        {"numbered-step-paragraphs.html",
         "steps as numbered paragraphs of their own",
         "https://crumbandcrust.example/soda-bread",
         "Soda Bread",
         {"500 g plain flour", "1 tsp bicarbonate of soda", "1 tsp salt", "400 ml buttermilk"},
         sodaBreadSteps},
        {"step-label-paragraphs.html",
         "steps each led by its label",
         "https://bakeblog.example/brownies",
         "Fudgy Brownies",
         {"185 g butter", "185 g dark chocolate", "3 eggs", "275 g caster sugar", "85 g plain flour"},
         {"Step 1: Heat the oven to 180 °C and line a 20 cm tin.",
          "Step 2: Melt the butter and chocolate together over a low heat.",
          "Step 3: Whisk the eggs and sugar until thick, then fold in the chocolate and the flour.",
          "Step 4: Bake for 25 minutes, until just set in the middle.",
          "Step 5: Cool on a wire rack for 20 minutes before slicing."}},
        {"jsonld-section-names.html",
         "section names among the structured ingredients",
         "https://fridaytacos.example/fish-tacos",
         "Chipotle Fish Tacos",
         {"# Rub", "1 tbsp smoked paprika", "1 tsp ground cumin", "1 tsp brown sugar", "½ tsp chipotle powder",
          "# Fish", "600 g firm white fish fillets", "2 tbsp vegetable oil", "# Tortillas", "8 small corn tortillas",
          "1 avocado, sliced", "2 limes, cut into wedges", "Salt and pepper"},
         tacoSteps},
        {"list-section-names.html",
         "section names in a plain list, one without a colon",
         "https://saladdays.example/bean-salad",
         "Green Bean and Potato Salad",
         {"# For the Salad", "750 g small waxy potatoes", "200 g green beans, trimmed",
          "1 small red onion, thinly sliced", "# For the Vinaigrette:", "3 tbsp olive oil",
          "1 tbsp white wine vinegar", "1 tsp Dijon mustard"},
         {"Boil the potatoes in salted water for 15 minutes, adding the beans for the last 4.",
          "Whisk the oil, vinegar and mustard together with a pinch of salt.",
          "Drain the vegetables, halve the potatoes and toss everything with the onion and the dressing."}},
        {"german-sections-and-step-labels.html",
         "German section names without a colon and step labels between the steps",
         "https://omasbackstube.example/apfelkuchen",
         "Apfelkuchen vom Blech",
         {"# Für den Mürbeteig", "300 g Mehl", "150 g kalte Butter", "100 g Zucker", "1 Ei", "# Für die Füllung",
          "1,5 kg säuerliche Äpfel", "2 EL Zitronensaft", "1 TL Zimt"},
         {"Mehl, Butter, Zucker und Ei rasch zu einem glatten Teig verkneten und 30 Minuten kalt stellen.",
          "Die Äpfel schälen, in Spalten schneiden und mit Zitronensaft und Zimt mischen.",
          "Den Teig auf einem Blech ausrollen und die Äpfel dicht darauf verteilen.",
          "Im vorgeheizten Ofen bei 180 °C etwa 40 Minuten goldbraun backen."}},
        {"french-spacing.html",
         "French section names and the space French puts before ; : ! ?",
         "https://patisseriemaison.example/gateau-yaourt",
         "Gâteau au yaourt",
         {"# Pour le gâteau :", "1 pot de yaourt nature", "3 pots de farine", "2 pots de sucre", "3 œufs",
          "# Pour le glaçage :", "100 g de sucre glace", "1 citron"},
         {"Préchauffez le four à 180 °C ; beurrez un moule à manqué.",
          "Mélangez le yaourt, le sucre et les œufs : ajoutez ensuite la farine.",
          "Versez dans le moule et enfournez 35 minutes à chaleur tournante !",
          "Le gâteau est cuit ? Laissez-le refroidir avant de le glacer."}},
        {"site-name-in-title.html",
         "a site's name after the title that neither its host nor og:site_name gives",
         "https://pastplates.example/2021/spiced-pears",
         "Medieval Spiced Pears",
         {"6 firm pears", "750 ml red wine", "100 g sugar", "1 cinnamon stick", "4 cloves"},
         {"Peel the pears, leaving the stalks on.", "Simmer the wine with the sugar and spices for five minutes.",
          "Poach the pears in the wine for 25 minutes, turning them now and then."}},
        {"jsonld-run-on-lines.html",
         "structured ingredients holding several lines parted by plain line breaks",
         "https://mezze.example/falafel-wraps",
         "Falafel Wraps",
         {"200 g dried chickpeas",
          "1 tsp bicarbonate of soda",
          "1 onion, finely chopped",
          "4 garlic cloves, crushed",
          "2 tsp ground cumin",
          "2 tsp ground coriander",
          "1 tsp smoked paprika",
          "1 tsp chilli flakes",
          "2 tbsp olive oil",
          "1 handful parsley, chopped",
          "1 handful coriander, chopped",
          "1 tsp salt",
          "2 tbsp tahini",
          "1 lemon, juiced",
          "1 small garlic clove",
          "4 tbsp water",
          "4 flatbreads",
          "2 tomatoes, diced",
          "½ cucumber, diced",
          "1 red onion, sliced",
          "Pickled turnips",
          "Chilli sauce",
          "Lettuce leaves",
          "Fresh mint"},
         {"Soak the chickpeas overnight with the soda, then drain well.",
          "Blitz with the onion, garlic, spices, oil and herbs to a coarse paste.",
          "Shape into walnut-sized balls and fry until deep brown.",
          "Whisk the tahini sauce, then fill the flatbreads with falafel, salad and sauce."}},
        {"jsonld-count-and-can.html",
         "a count and its can in structured ingredients of their own",
         "https://soupkitchen.example/minestrone",
         "Weeknight Minestrone",
         {"2 tbsp olive oil", "1 onion, diced", "2 carrots, diced", "2 celery stalks, diced",
          "1 14½-ounce can diced tomatoes", "1 15-ounce can cannellini beans, drained", "6 cups vegetable broth",
          "1 cup small pasta", "2 cups baby spinach"},
         {"Soften the onion, carrots and celery in the oil for 8 minutes.",
          "Add the tomatoes, beans and broth and simmer for 15 minutes.",
          "Stir in the pasta and cook until tender, then wilt in the spinach."}},
        {"microdata-lines.html",
         "microdata ingredients run together by line breaks, and a count apart from its tin",
         "https://teatime.example/lemon-drizzle",
         "Lemon Drizzle Cake",
         {"225 g unsalted butter", "225 g caster sugar", "4 eggs", "225 g self-raising flour", "1 lemon, zested",
          "85 g caster sugar", "1½ lemons, juiced", "1 8-inch loaf tin, lined"},
         {"Beat the butter and sugar until pale, then beat in the eggs one by one.",
          "Fold in the flour and zest and bake at 180 °C for 45 minutes.",
          "Mix the juice and sugar and spoon over the warm cake."}},
        {"plugin-lines.html",
         "a plugin's count apart from its can, and lines parted by line breaks",
         "https://pastanight.example/tuna-bake",
         "Tuna Pasta Bake",
         {"300 g penne", "1 5-ounce can tuna, drained", "1 onion, chopped", "1 garlic clove, crushed",
          "400 g chopped tomatoes", "100 g cheddar, grated"},
         {"Cook the penne for 2 minutes less than the packet says and drain.",
          "Soften the onion and garlic, add the tomatoes and tuna and simmer for 10 minutes.",
          "Mix with the pasta, top with the cheese and bake at 200 °C for 20 minutes."}},
        {"shop-nutrition-claims.html",
         "a shop's nutrition claims and facts after the recipe it suggests",
         "https://hillsidefarm.example/shop/porridge-oats",
         "Jumbo Porridge Oats 1kg",
         {"80 g jumbo porridge oats", "200 ml milk", "100 g natural yogurt", "1 tbsp honey",
          "A handful of blueberries"},
         {"Stir the oats, milk and yogurt together in a jar.", "Cover and leave in the fridge overnight.",
          "In the morning, stir in the honey and top with the blueberries."}},
        {"microdata-older-ingredients-print-copy.html",
         "microdata ingredients under the older property's name, and a print-only copy of the card",
         "https://kitchen.example/lemon-barley-salad",
         "Lemon Barley Salad",
         barleyIngredients,
         barleySteps},
        {"print-copy-plain-card.html",
         "a card without structured data and its print-only copy, read by the classifiers",
         "https://kitchen.example/lemon-barley-salad",
         "Lemon Barley Salad",
         barleyIngredients,
         barleySteps},
        {"ingredients-in-sidebar-column.html",
         "the ingredients in a layout column named as a sidebar, under a title that is no heading",
         "https://kitchen.example/smoky-bean-skillet",
         "Smoky Bean Skillet",
         {"1 onion", "1 red pepper", "2 tsp smoked paprika", "2 tins black beans drained", "1 tin chopped tomatoes",
          "fresh coriander", "salt and pepper"},
         {"Chop the onion and slice the pepper into strips. Heat a splash of oil in a large frying pan and fry the "
          "onion for 3 minutes. Add the pepper and the smoked paprika and fry for 2 minutes more.",
          "Stir in the beans and the chopped tomatoes and let everything simmer for about 10 minutes until thick. "
          "Season with salt and pepper and scatter the coriander over the top before serving."}},
        {"step-label-blocks.html",
         "step labels as blocks of their own between the steps",
         "https://kitchen.example/linsen-curry",
         "Linsen-Curry mit Spinat",
         {"200 gr rote Linsen", "1 Zwiebel", "2 Knoblauchzehen", "400 ml Kokosmilch", "2 EL Currypaste",
          "100 gr Blattspinat"},
         {"Zwiebel und Knoblauch fein hacken und in etwas Öl glasig dünsten.",
          "Currypaste einrühren und eine Minute mitrösten.",
          "Linsen und Kokosmilch dazugeben und etwa 15 Minuten köcheln lassen.",
          "Den Spinat unterheben, zusammenfallen lassen und mit Salz abschmecken."}},
        {"supplier-claims-panel.html",
         "a supplier's panel of health claims, some worded outside the usual forms, after a short method",
         "https://kitchen.example/bakery/oat-batch-loaf",
         "Oat Batch Loaf",
         {"# Group 1", "Strong white flour", "Rolled oats", "Fresh yeast", "Water"},
         {"Put every ingredient into a spiral mixer.",
          "Mix 2 minutes slow and 8 minutes fast until the dough is clear.",
          "Dough temperature should be 25-27℃.", "Scale at 800g and mould round.", "Prove for 55 minutes.",
          "Bake at 220℃ for 35 minutes (with steam)."}},
        {"ingredients-in-aside.html",
         "the ingredients and times in an aside beside the article",
         "https://kitchen.example/tuna-melt-muffins",
         "Tuna Melt Muffins",
         {"1 tin tuna in spring water, drained", "2 tbsp mayonnaise", "1 spring onion, sliced", "2 English muffins",
          "40g grated cheddar"},
         {"Heat the grill to high.", "Mix the tuna with the mayonnaise and the spring onion.",
          "Split the muffins, spread with the tuna and top with the cheese.",
          "Grill for 3-4 minutes until the cheese bubbles."},
         QStringLiteral("5 minutes"),
         QStringLiteral("4 minutes")},
        {"jsonld-space-before-comma.html",
         "structured ingredients joined from their fields with a space before the comma",
         "https://kitchen.example/leek-gratin",
         "Leek and Potato Gratin",
         {"2 medium leeks, trimmed and thinly sliced",
          "1 1/2 pounds Yukon Gold potatoes, peeled and sliced 1/8 inch thick",
          "1 cup heavy cream", "2 garlic cloves, minced", "1 teaspoon table salt",
          "2 ounces Gruyère cheese, shredded (1/2 cup)"},
         {"Adjust oven rack to middle position and heat oven to 375 degrees.",
          "Simmer leeks, potatoes, cream, garlic, and salt in large saucepan until potatoes are just tender, about 10 "
          "minutes.",
          "Transfer to baking dish, sprinkle with Gruyère, and bake until golden, about 20 minutes."}},
        {"head-itemprop-name-site-suffix.html",
         "page-wide properties without an item in the head, naming the page with the site's name",
         "https://kitchen.example/recipes/wafers",
         "Honey Spice Wafers",
         {"1/2 cup (170 g) honey", "4 tablespoons butter", "1 1/2 cups (190 g) all-purpose flour",
          "1 teaspoon ground ginger", "1/2 teaspoon ground cloves"},
         {"Preheat the oven to 350°F (175°C) and line two baking sheets.",
          "Warm the honey and butter in a small pan until the butter melts.",
          "Stir in the flour and spices to make a soft dough, then roll it out very thin.",
          "Cut into rounds and bake for 8 to 10 minutes until golden."}},
        {"jsonld-lines-beside-loose-name-microdata.html",
         "structured ingredient lines beside a list whose names alone carry properties outside any item",
         "https://kitchen.example/kylling-i-kokosmelk",
         "Kylling i kokosmelk",
         {"1 stk rødløk", "600 g kyllingfileter", "2 ss karripasta", "4 dl kokosmelk", "1 ts salt", "100 g spinat"},
         {"Skjær løken i båter og kyllingen i biter.", "Stek kyllingen med løk og karripasta i en stor panne.",
          "Hell i kokosmelk, smak til med salt og la det putre i ti minutter.", "Rør inn spinaten og server."}},
    };
    // All rows run in a single test. A failed EXPECT lets the loop go on to the next page, but a
    // failed ASSERT returns from the test body, and the rows after it are then not read.
    for (const auto& kind : kinds) {
        // Adds the file and its oddity to every failure reported during this pass. Without it a
        // mismatch would show two lists and no hint of the page they belong to. The trace ends
        // with the loop body.
        SCOPED_TRACE(std::string(kind.file) + ": " + kind.fault);
        // The first three fields are the file name, the address and the HTML; the other three stay
        // empty because these rows expect nothing beyond what the record is checked for below.
        const nimo::test::FallbackPage page{kind.file, kind.url, kindPage(kind.file), {}, {}, {}};
        // Tells a missing or unreadable test file from a page that the extraction reads badly.
        ASSERT_FALSE(page.html.isEmpty());
        // The page passes through the whole extraction here; what follows only inspects the
        // outcome.
        const auto record = nimo::test::fallbackRecord(page);
        // Has to be an ASSERT, because the lines below dereference the record.
        ASSERT_TRUE(record);
        EXPECT_EQ(record->title(), kind.title);
        // The whole lists are compared, so a missing, doubled or swapped line fails just as a
        // misspelt one does. Section names count as lines of their own.
        EXPECT_EQ(nimo::test::fallbackLines(record->ingredients()), kind.ingredients);
        EXPECT_EQ(nimo::test::fallbackLines(record->instructions()), kind.steps);
        // Guarded by the row and not by the record: a row that names a time demands it, so a
        // record without one fails.
        if (kind.prepTime) {
            EXPECT_EQ(record->prepTime(), kind.prepTime);
        }
        // Checked apart from the preparation time, so a row may give either one alone. The aside
        // row gives both, 5 minutes and 4 minutes, which also shows when the two are swapped.
        if (kind.cookTime) {
            EXPECT_EQ(record->cookTime(), kind.cookTime);
        }
    }
}

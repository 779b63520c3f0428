/*
 * Exports recipes as Markdown, HTML and PDF and compares the results with the fields that went in.
 * The recipes come from a FakeStore, mostly the small one made by soup(), whose values a test
 * changes before wrapping it in a Recipe. Text formats are compared piece by piece and also read
 * back through QTextDocument, so both the markup and what a reader would see are checked. PDFs are
 * loaded again for their text, page count and the position of single words, which is how the
 * layout rules are tested.
 */
#include "app/files/RecipeHTMLPage.h"
#include "app/files/RecipeMarkdown.h"
#include "app/files/RecipePrint.h"
#include "framework/model/Settings.h"
#include "framework/text/MarkupHtml.h"
#include "tests/app/files/files/FilesFixture.h"
#include "tests/support/FakeStores.h"
#include "tests/support/PdfWords.h"
#include "tests/support/PeakMemory.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QTextDocument>

using namespace nimo;
using namespace nimo::test;

namespace {

class ExportFormatsTest : public FilesFixture {
protected:
    static std::shared_ptr<FakeStore> soup()
    {
        // Returned as a store and not as a recipe, so that a test can still set or clear single
        // fields. It has no times, notes, nutrition or picture.
        auto store = std::make_shared<FakeStore>();
        store->idValue = QStringLiteral("soup");
        store->titleValue = QStringLiteral("Soup");
        store->textValue = QStringLiteral("Quick.");
        store->linkValue = QStringLiteral("https://www.example.com/soup");
        store->yieldValue = QStringLiteral("4");
        store->ingredientsValue = QStringLiteral("# Base\n1 onion\n2 l water");
        store->instructionsValue = QStringLiteral("Chop.\nCook.");
        return store;
    }

    // A recipe with every field, long enough for several pages when asked.
    static pantry::Recipe everything(int steps = 3)
    {
        auto store = soup();
        store->prepTimeValue = QStringLiteral("10 min");
        store->cookTimeValue = QStringLiteral("20 min");
        store->totalTimeValue = QStringLiteral("30 min");
        store->notesValue = QStringLiteral("Keeps well in the fridge.");
        store->nutritionValue = QStringLiteral("Energy 120 kcal");
        QStringList lines;
        // The steps are numbered in their text, so finding the last number shows that nothing was
        // cut off at the end.
        for (int i = 1; i <= steps; ++i)
            lines << QStringLiteral("Stir the pot slowly and patiently, step number %1 of the method.").arg(i);
        store->instructionsValue = lines.join(QLatin1Char('\n'));
        store->images = {*pantry::Image::with(encodedPicture(1440, 960, "jpg"))};
        return pantry::Recipe(store, true);
    }

    static QString pdfText(const QString& path, int* pages = nullptr)
    {
        // Gathers the text of all pages. simplified() turns line breaks and runs of blanks into
        // one blank, so a phrase that wraps in the layout is still found as one piece.
        QPdfDocument document;
        EXPECT_EQ(document.load(path), QPdfDocument::Error::None);
        QString text;
        for (int page = 0; page < document.pageCount(); ++page)
            text += document.getAllText(page).text() + QLatin1Char('\n');
        if (pages)
            *pages = document.pageCount();
        return text.simplified();
    }
};

} // namespace

TEST_F(ExportFormatsTest, MarkdownFollowsTheRecipesOwnLayout)
{
    const pantry::Recipe recipe(soup(), true);
    const QStringList expected = {"# Soup",
                                  "",
                                  "Quick.",
                                  "",
                                  "Source: [example.com](https://www.example.com/soup)  ",
                                  "Servings: 4  ",
                                  "",
                                  "",
                                  "## Ingredients",
                                  "",
                                  "### Base",
                                  "- 1 onion",
                                  "- 2 l water",
                                  "",
                                  "",
                                  "## Instructions",
                                  "",
                                  "1. Chop.",
                                  "2. Cook."};
    EXPECT_EQ(recipeMarkdown(recipe).split(QLatin1Char('\n')), expected);

    // A store without a title, whose link is no web address and so stays plain text. An indented
    // "# Sauce" still makes a group among the ingredients, but an indented "# Not a group" among
    // the instructions is a step. Numbers begin again in each group: Wash is 1, "# Not a group" is
    // 2, and Boil is 1 again. Notes keep their lines and indents as they are.
    auto store = std::make_shared<FakeStore>();
    store->textValue = QStringLiteral("Only a description.");
    store->linkValue = QStringLiteral("Grandma's cookbook");
    store->ingredientsValue = QStringLiteral("  # Sauce\n1 egg");
    store->instructionsValue = QStringLiteral("# Prep\nWash.\n # Not a group\n# Cook\nBoil.");
    store->notesValue = QStringLiteral("Cool.\n # kept\n  indented");
    EXPECT_EQ(recipeMarkdown(pantry::Recipe(store, true)).split(QLatin1Char('\n')),
              (QStringList{"",
                           "Only a description.",
                           "",
                           "Source: Grandma's cookbook  ",
                           "",
                           "",
                           "## Ingredients",
                           "",
                           "### Sauce",
                           "- 1 egg",
                           "",
                           "",
                           "## Instructions",
                           "",
                           "### Prep",
                           "1. Wash.",
                           "2. # Not a group",
                           "",
                           "### Cook",
                           "1. Boil.",
                           "",
                           "",
                           "## Notes",
                           "",
                           "Cool.",
                           " # kept",
                           "  indented"}));
    // Empty fields leave no headings behind. An empty and a null QString compare equal, so either
    // would pass.
    EXPECT_EQ(recipeMarkdown(pantry::Recipe(std::make_shared<FakeStore>(), true)), QString());

    const auto file = recipeMarkdownFile(pantry::Recipe(soup(), true));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(QFileInfo(file->path).fileName(), QStringLiteral("Soup.md"));
    // Reads the file back with Qt's own Markdown reader, which checks the saved file as well as
    // the way its markup is understood.
    QTextDocument reader;
    QFile markdown(file->path);
    ASSERT_TRUE(markdown.open(QIODevice::ReadOnly));
    reader.setMarkdown(QString::fromUtf8(markdown.readAll()));
    const QString shown = reader.toPlainText();
    for (const char* text :
         {"Soup", "Quick.", "example.com", "Servings: 4", "Base", "1 onion", "2 l water", "Chop.", "Cook."})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
}

TEST_F(ExportFormatsTest, HtmlPagesShowEveryFieldAndKeepRecipeTextInert)
{
    auto store = soup();
    // The title tries to end a script element and to open another. The page has one closing script
    // tag of its own, so a count of 2 below would mean that the title got through as markup.
    store->titleValue = QStringLiteral("Soup </script><script>alert(1)</script>");
    // Looks like the page's own placeholders. It stays as it is just when text that was filled in
    // is not searched for placeholders again.
    store->textValue = QStringLiteral("Write {{ingredients}} and {{schema}} as they are.");
    store->linkValue = QStringLiteral("https://example.com/a\"onmouseover=\"alert(1)");
    store->prepTimeValue = QStringLiteral("10 min");
    store->totalTimeValue = QStringLiteral("30 min");
    store->notesValue = QStringLiteral("Cool *before* serving.");
    store->nutritionValue = QStringLiteral("Energy 120 kcal");
    const pantry::Recipe recipe(store, true);
    const RecipeHTMLPage page(recipe);
    const QString html = page.html();

    EXPECT_EQ(html.count(QStringLiteral("</script>")), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("Write {{ingredients}} and {{schema}} as they are.")));
    // A quote makes the link no web address: it is shown as text, never an attribute.
    EXPECT_FALSE(page.titleParts().join(QString()).contains(QStringLiteral("<a ")));
    // The ampersand has to be encoded inside the attribute. html was made before this change, so
    // the checks on it below still concern the first link.
    store->linkValue = QStringLiteral("https://example.com/r?a=1&b=2");
    EXPECT_TRUE(RecipeHTMLPage(pantry::Recipe(store, true))
                    .html()
                    .contains(QStringLiteral("href=\"https://example.com/r?a=1&amp;b=2\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("{{title}}")));
    // Prep and total are set but the cooking time is not, so the group holds two labels and no
    // empty element between them.
    EXPECT_TRUE(
        html.contains(QStringLiteral("<span class=\"group\"><span class=\"info labeled icon timer\"><span>10 min</span>"
                                     "<label>Prep</label></span><span class=\"info labeled\"><span>30 min</span>"
                                     "<label>Total</label></span></span>")));

    // Read back as a page, the title shows its tags as literal text, while the asterisks around
    // "before" are gone because notes have their emphasis applied.
    QTextDocument reader;
    reader.setHtml(html);
    const QString shown = reader.toPlainText();
    for (const char* text :
         {"Soup </script><script>alert(1)</script>", "example.com", "4", "1 onion", "2 l water", "Chop.", "Cook.",
          "Cool before serving.", "Energy 120 kcal", "Prep", "10 min", "Total", "30 min"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;

    // Links that are no web addresses are text, never a link.
    for (const char* link : {"javascript:alert(1)", "Grandma's <cookbook>"}) {
        // The recipe and the page are built anew for the changed link. The text is compared in its
        // encoded form, as "<cookbook>" would otherwise be a tag.
        store->linkValue = QString::fromUtf8(link);
        const QString parts = RecipeHTMLPage(pantry::Recipe(store, true)).titleParts().join(QString());
        EXPECT_FALSE(parts.contains(QStringLiteral("<a "))) << link;
        EXPECT_TRUE(parts.contains(QStringLiteral("<span class=\"info icon source\">") +
                                   pantry::String::htmlEncoded(QString::fromUtf8(link))))
            << link;
    }
}

TEST_F(ExportFormatsTest, HtmlPhotosAreReducedAndOnlyPresentFieldsMakeElements)
{
    const pantry::Recipe recipe = everything();
    const RecipeHTMLPage page(recipe);
    ASSERT_TRUE(page.image);
    // The picture of 1440 x 960 is halved. The padding below is height over width, 480 / 720 =
    // 66.67 percent; CSS takes such a padding from the width, so the box keeps the shape of the
    // photo.
    EXPECT_EQ(page.image->naturalSize(), QSize(720, 480));
    const QStringList lines = page.imageLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("padding-top: 66.66666666666667%;"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("background-image: url('data:image/jpeg;base64,/9j/")));

    // With nothing but a title there is one heading, and the other parts are empty lists instead
    // of empty elements.
    auto titleOnly = std::make_shared<FakeStore>();
    titleOnly->titleValue = QStringLiteral("Just a title");
    const RecipeHTMLPage bare{pantry::Recipe(titleOnly, true)};
    EXPECT_EQ(bare.titleParts(), QStringList{"<h1>Just a title</h1>"});
    EXPECT_TRUE(bare.ingredientsParts().isEmpty());
    EXPECT_TRUE(bare.instructionsParts().isEmpty());
    EXPECT_TRUE(bare.imageLines().isEmpty());

    const auto file = recipeHtmlFile(recipe);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(QFileInfo(file->path).fileName(), QStringLiteral("Soup.html"));
}

TEST_F(ExportFormatsTest, PdfPagesHoldEveryFieldWithinTheMargins)
{
    int pages = 0;
    const auto file = recipePdfFile(everything());
    ASSERT_TRUE(file.ok()) << file.error().message.toStdString();
    EXPECT_EQ(QFileInfo(file->path).fileName(), QStringLiteral("Soup.pdf"));
    const QString text = pdfText(file->path, &pages);
    EXPECT_EQ(pages, 1);
    for (const char* expected :
         {"Soup", "Quick.", "example.com", "Servings", "4", "Prep", "10 min", "Cook", "20 min", "Total", "30 min",
          "Base", "onion", "water", "step number 3", "Keeps well in the fridge.", "Energy 120 kcal"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected), Qt::CaseInsensitive))
            << expected << " in " << text.toStdString();

    // 120 steps do not fit on one page, so this shows that the text flows on and that the last
    // step is still printed.
    const auto longer = recipePdfFile(everything(120));
    ASSERT_TRUE(longer.ok());
    const QString all = pdfText(longer->path, &pages);
    EXPECT_GT(pages, 1);
    EXPECT_TRUE(all.contains(QStringLiteral("step number 120")));

    RecipePrintRenderer renderer(std::make_shared<pantry::Recipe>(everything()));
    const QRectF paper = renderer.paperRect();
    // adjusted() adds to the edges, so the right and bottom values are negative: 40 at the sides,
    // 60 at the top and bottom.
    EXPECT_EQ(renderer.printableRect(), paper.adjusted(40, 60, -60, -60));
}

// A photo that is a narrow column of pixels is printed from no more than its own pixels. Before:
// it was first scaled to three pixels a point, nine times its pixels (27 million for a picture
// of 100 x 30,000, which PNG holds in a few kilobytes).
TEST_F(ExportFormatsTest, APdfOfANarrowTallPhotoIsMadeFromItsOwnPixels)
{
    // The photo has 100 x 30,000 = 3 million pixels, about 12 MB at four bytes each, which fits.
    // Nine times as many would take some 108 MB and break the ceiling.
    constexpr qint64 memoryCeiling = 64LL * 1024 * 1024;
    auto store = soup();
    store->images = {*pantry::Image::with(encodedPicture(100, 30000))};
    const pantry::Recipe recipe(store, true);
    // Set inside the measured call and checked after it, because a quick failure would use little
    // memory too.
    bool made = false;
    const qint64 growth = peakResidentGrowth([&] { made = recipePdfFile(recipe).ok(); });
    EXPECT_TRUE(made);
    EXPECT_LE(growth, memoryCeiling) << growth / (1024 * 1024) << " MiB";
}

// A photo of any shape fits a box on the first page, with the ingredients under it. Before: a
// photo one pixel wide kept its height in points, a 1 x 1,000,000 picture gave hundreds of
// pages, and the first held no ingredient.
TEST_F(ExportFormatsTest, APhotoOfAnyShapeLeavesTheIngredientsOnTheFirstPage)
{
    // Both extremes of height and width, shapes between them, a large square and a single pixel,
    // so that shrinking by height, by width and hardly at all are covered.
    const struct Shape {
        const char* what;
        int width, height;
    } shapes[] = {
        {"a column of pixels", 1, 1000000},   {"a row of pixels", 1000000, 1},
        {"tall, wider than the column", 600, 20000}, {"narrow and tall", 40, 3000},
        {"large", 3000, 3000},                {"one pixel", 1, 1},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        auto store = soup();
        store->images = {*pantry::Image::with(encodedPicture(shape.width, shape.height))};
        const auto file = recipePdfFile(pantry::Recipe(store, true));
        ASSERT_TRUE(file.ok()) << file.error().message.toStdString();
        QPdfDocument document;
        ASSERT_EQ(document.load(file->path), QPdfDocument::Error::None);
        EXPECT_EQ(document.pageCount(), 1);
        const PdfWords first(document, 0);
        // The area is asked of a renderer without a recipe: it comes from the paper and the
        // margins, not from the content.
        const QRectF printable = RecipePrintRenderer(nullptr).printableRect();
        for (const char* word : {"Soup", "onion", "water", "Chop.", "Cook."}) {
            // Words from the title, the ingredients and the steps are looked up on the first page,
            // so a photo that pushed one of them off the page would fail here.
            const QRectF box = first.box(QString::fromLatin1(word));
            EXPECT_TRUE(printable.contains(box)) << word << " lies outside the margins";
        }
    }
}

TEST_F(ExportFormatsTest, PdfIngredientsStartLevelWithTheStepsAndTheirNamesInOneColumn)
{
    auto store = soup();
    // Amounts of different widths, with and without a unit, and salt with none at all. The names
    // still have to begin at one common left edge.
    store->ingredientsValue = QStringLiteral("2 cloves garlic\n500 g flour\n1 onion\nsalt");
    store->instructionsValue = QStringLiteral("Chop everything.\nCook it.");
    // The pass with information lines comes first, as the other one clears the link and the yield
    // in the shared store for good.
    for (const bool withInfo : {true, false}) {
        if (!withInfo)
            store->linkValue = store->yieldValue = std::nullopt;
        const auto file = recipePdfFile(pantry::Recipe(store, true));
        ASSERT_TRUE(file.ok());
        QPdfDocument document;
        ASSERT_EQ(document.load(file->path), QPdfDocument::Error::None);
        const PdfWords words(document, 0);
        const auto box = [&](const QString& word) { return words.box(word); };
        // garlic stands in the first ingredient and Chop in the first step, so their tops compare
        // the beginnings of the two columns, to within one point.
        EXPECT_NEAR(box(QStringLiteral("garlic")).top(), box(QStringLiteral("Chop")).top(), 1.0)
            << (withInfo ? "with" : "without") << " information lines";
        const double names = box(QStringLiteral("garlic")).left();
        for (const char* name : {"flour", "onion", "salt"})
            EXPECT_NEAR(box(QString::fromLatin1(name)).left(), names, 0.5) << name;
        // 500 is the amount with the most digits; it must end before the names begin.
        EXPECT_LT(box(QStringLiteral("500")).right(), names);
        const double width = RecipePrintRenderer(nullptr).printableRect().width();
        // Names may start at the left margin plus a fifth of the printable width, with half a
        // point for rounding.
        EXPECT_LE(names, RecipePrintRenderer::leftMargin + 0.2 * width + 0.5) << "the amount column is at most 0.2 wide";
    }
}

TEST_F(ExportFormatsTest, PrintOptionsLeaveOutTheirParts)
{
    RecipePrintOptions options;
    options.set(false, QStringLiteral("Notes"));
    options.set(false, QStringLiteral("Nutrition"));
    options.set(false, QStringLiteral("Info"));
    // A title that matches no option is ignored; the check of image and description below shows
    // that they stay on.
    options.set(false, QStringLiteral("Nothing of that name"));
    EXPECT_FALSE(options.notes);
    EXPECT_FALSE(options.nutrition);
    EXPECT_FALSE(options.info);
    EXPECT_TRUE(options.image && options.description);
    EXPECT_EQ(RecipePrintOptions::titles(), (QStringList{"Image", "Description", "Info", "Notes", "Nutrition"}));

    RecipePrintRenderer renderer(std::make_shared<pantry::Recipe>(everything()));
    *renderer.options = options;
    // Written by the renderer itself and not by recipePdfFile, since the options belong to the
    // renderer.
    const QString path = files.file(QStringLiteral("options.pdf"));
    ASSERT_TRUE(renderer.pdf(path).ok());
    // Words are compared without blanks: the reader spaces out some glyph runs.
    const QString text = pdfText(path).remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(text.contains(QStringLiteral("stepnumber3"))) << text.toStdString();
    // One phrase for each part left out: the notes, the nutrition, and for the information lines
    // both the servings and the total time.
    for (const char* gone : {"Keepswell", "Energy", "Servings", "30min"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(gone), Qt::CaseInsensitive)) << gone;

    // With isDefault off, the base size follows the shared setting at three quarters of its value:
    // 14 x 0.75 = 10.5. The setting is changed after the options were made, so the size is worked
    // out when asked for.
    options.isDefault = false;
    pantry::Settings::shared().setPrintFontSize(14);
    EXPECT_DOUBLE_EQ(options.baseSize(), 10.5);
}

// Whole recipe pages read back: how many words come out right, and whether marked regions
// land in their recipe fields. Each page takes seconds to read, so all of them live here.
#include "app/scanner/ScannerSession.h"
#include "app/scanner/TextUnits.h"

#include "tests/support/RecipePages.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <iostream>

using namespace nimo;
using nimo::test::RecipePage;
using TextType = Region::TextType;

namespace {

const QString sans = QStringLiteral("DejaVu Sans");
const QString serif = QStringLiteral("Liberation Serif");

// Takes the best reading of each observation, in the order they come. An observation without a
// candidate falls back to an empty string instead of reading past the end of the list.
QStringList readWords(const platform::Vision::Observations& observations)
{
    QStringList words;
    for (const auto& observation : observations)
        words += nimo::test::pages::wordsOf(observation.topCandidates(1).value(0, {{}, 0, {}}).string());
    return words;
}

// Returns the share of expected words that were read, from 0 to 1. A failed recognition records a
// test failure and counts as 0, so the caller's threshold fails too. The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
double pageAccuracy(const QImage& image, const QStringList& expected, const char* what)
{
    platform::Vision::RecognizeTextRequest request;
    request.minimumTextHeight = 0.001;
    const auto read = platform::Vision::TextRecognizer::perform(image, request);
    EXPECT_TRUE(read.ok());
    const double accuracy = read.ok() ? nimo::test::wordAccuracy(expected, readWords(*read)) : 0;
    std::cout << what << ": " << accuracy * 100 << "% of " << expected.size() << " words\n";
    return accuracy;
}

// Splits at any run of white space, so a text with one item per line compares equal to the same
// items joined by spaces. A missing text gives an empty list.
QStringList words(const std::optional<QString>& text)
{
    return text ? text->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts) : QStringList();
}

// Shows nothing, but still runs the completion on dismissal, so that whatever waits for the
// progress display to go away can carry on.
class Progress : public ScanExtraction::Progress {
public:
    void present() override { }
    void setProgress(float) override { }
    void dismiss(std::function<void()> completion) override
    {
        // Calling an empty std::function throws, hence the check.
        if (completion)
            completion();
    }
};

} // namespace

TEST(RecognitionAccuracy, CleanPagesInTwoFonts)
{
    // Qt silently substitutes another font for a missing family. QFontInfo reports the font really
    // used, so a machine without these fonts stops here rather than giving a misleading accuracy.
    for (const QString& family : {sans, serif})
        ASSERT_EQ(QFontInfo(QFont(family)).family(), family) << "the font comes from a Debian package";
    EXPECT_GE(pageAccuracy(nimo::test::recipePage(nimo::test::tomatoSoup(), sans).image,
                           nimo::test::recipePage(nimo::test::tomatoSoup(), sans).words, "English, sans"),
              0.97);
    const RecipePage cake = nimo::test::recipePage(nimo::test::appleCake(), serif);
    EXPECT_GE(pageAccuracy(cake.image, cake.words, "German, serif"), 0.97);
}

TEST(RecognitionAccuracy, APhotographedPage)
{
    const RecipePage soup = nimo::test::recipePage(nimo::test::tomatoSoup(), serif);
    // Only the picture is altered. The expected words are still those of the flat page, and the
    // threshold drops from 0.97 to 0.90 to allow for the harder image.
    EXPECT_GE(pageAccuracy(nimo::test::photographed(soup.image), soup.words, "English, serif, photographed"), 0.90);
}

// Takes a page the whole way through a session: recognise it, mark six regions by gesture, extract
// them, then compare each field with the recipe the page was drawn from.
TEST(RecognitionAccuracy, MarkedRegionsFillTheirFields)
{
    const nimo::test::Recipe recipe = nimo::test::tomatoSoup();
    const RecipePage page = nimo::test::recipePage(recipe, sans);
    ScannerSession session;
    session.setImage(pantry::Image(page.image));
    const auto overlay = session.overlay();
    // The overlay gets its extractor once recognition has finished. Regions drawn earlier would
    // neither snap to text nor get a guessed type, so the marking has to wait for it.
    ASSERT_TRUE(nimo::test::waitFor([&] { return overlay->extractor() != nullptr; }, 120000));
    // The page shown a quarter of its size.
    overlay->layout(QRectF(0, 0, 620, 877));
    const double scale = 0.25;

    // Each part marked by dragging from the corner of the margin around it.
    const std::pair<QRect, TextType> marks[] = {
        {page.title, TextType::title},
        {page.description, TextType::description},
        {page.ingredients, TextType::ingredients},
        {page.steps, TextType::instructions},
        {page.notes, TextType::notes},
        {page.picture, TextType::image},
    };
    for (const auto& [rect, type] : marks) {
        // The margin of 12 page pixels, with one more at the right and bottom, is about 3 points
        // in the view at this scale.
        const QRectF area = QRectF(rect.adjusted(-12, -12, 12, 12)).adjusted(0, 0, 1, 1);
        const QPointF from = area.topLeft() * scale;
        const QPointF to = area.bottomRight() * scale;
        // The long press has to begin first, since a pan may only draw while a press is held. The
        // pan then carries the drag, and the press ends last.
        overlay->longPress(RegionOverlay::GestureState::began, from);
        overlay->pan(RegionOverlay::GestureState::began, from);
        overlay->pan(RegionOverlay::GestureState::changed, to);
        overlay->pan(RegionOverlay::GestureState::ended, to);
        overlay->longPress(RegionOverlay::GestureState::ended, to);
        ASSERT_TRUE(overlay->selectedRegion());
        // The drag starts on empty margin, so the region follows the pointer exactly instead of
        // snapping to the words it crosses.
        EXPECT_EQ(overlay->selectedRegion()->frame, QRectF(from, to).intersected(overlay->imageFrame()));
        // Replaces whatever type was guessed when the drawing ended, so this test does not depend
        // on the classifier.
        overlay->setSelectedType(type);
    }
    ASSERT_EQ(overlay->regions().size(), 6);

    std::optional<TextExtractor::Scan> scan;
    // Set before the extraction starts, so that the result has somewhere to go. The test waits for
    // the closing callback and expects the scan to have arrived by then.
    session.handler = [&](TextExtractor::Scan s) { scan = std::move(s); };
    bool closed = false;
    ASSERT_TRUE(session.extract(std::make_shared<Progress>(), [&] { closed = true; }));
    ASSERT_TRUE(nimo::test::waitFor([&] { return closed; }, 120000));
    ASSERT_TRUE(scan);

    using nimo::test::pages::wordsOf;
    EXPECT_EQ(scan->title, recipe.title);
    EXPECT_EQ(scan->description, recipe.description);
    ASSERT_TRUE(scan->ingredients && scan->instructions);
    // Ingredients and steps come back one per line. The line count must match exactly, while the
    // words may contain a few misreadings.
    EXPECT_EQ(scan->ingredients->split(QLatin1Char('\n')).size(), recipe.ingredients.size());
    EXPECT_GE(nimo::test::wordAccuracy(words(recipe.ingredients.join(' ')), words(scan->ingredients)), 0.97);
    EXPECT_EQ(scan->instructions->split(QLatin1Char('\n')).size(), recipe.steps.size());
    EXPECT_GE(nimo::test::wordAccuracy(words(recipe.steps.join(' ')), words(scan->instructions)), 0.97);
    EXPECT_EQ(scan->notes, recipe.notes);
    ASSERT_TRUE(scan->image);
    // The picture is cut from the page at full size, not from the quarter-size view: 12 pixels of
    // margin on either side add 24, and 8 pixels are allowed for rounding in the view.
    EXPECT_NEAR(scan->image->naturalSize().width(), page.picture.width() + 24, 8);
    EXPECT_NEAR(scan->image->naturalSize().height(), page.picture.height() + 24, 8);
    EXPECT_FALSE(scan->nutrition);
    std::cout << "notes:\n" << scan->notes.value_or("-").toStdString() << "\n";
}

/*
 * Runs the whole extraction on stored recipe pages and compares title, ingredients and steps with
 * the values expected for each page. The fixture installs a fresh shared ExtractionRunner before
 * the test and takes it away afterwards. The table in the test picks the pages by file name, and
 * the helpers of the page set load them, wait for each record and split its text into trimmed
 * lines. The comparison is exact; the looser word score of the page set plays no part here.
 */
#include "framework/extraction/ExtractionRunner.h"
#include "framework/extraction/Pantry.h"
#include "tests/framework/extraction/FallbackPageSet.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {

class FallbackPages : public ::testing::Test {
protected:
    void SetUp() override { ExtractionRunner::setShared(ExtractionRunner::make()); }
    void TearDown() override { ExtractionRunner::setShared(nullptr); }
};

} // namespace

// Pages without a whole structured recipe, each with the clutter or the markup that once
// spoiled what the classifiers made of it: the page must give what a reader sees on it.
TEST_F(FallbackPages, GiveWhatTheirReadersSee)
{
    // File name to a description, which is printed when a check of that page fails.
    const QHash<QString, const char*> faults = {
        {"01-plain-lists.html", "plain lists under their headings"},
        {"04-paragraph-breaks.html", "a heading in a bold paragraph taken as an ingredient"},
        {"05-long-sidebar.html", "a sidebar of some two hundred lines taken as the ingredients"},
        {"06-nutrition-claims.html", "nutrition claims taken as ingredients and steps"},
        {"07-gov-banner.html", "a site-wide banner taken as the steps"},
        {"08-cookie-consent.html", "a consent box taken as ingredients"},
        {"10-related.html", "the site's name and section left in the title"},
        {"13-chicken-section-title.html", "a section of recipes left in the title"},
        {"14-split-ingredients.html", "amounts and names in elements of their own"},
        {"15-split-br.html", "amounts and names parted by line breaks"},
        {"16-jsonld-line-breaks.html", "line breaks inside structured ingredients"},
        {"17-comma-spacing.html", "a space before commas after inline elements"},
        {"18-punctuation-step.html", "a step of marks alone"},
        {"32-host-suffix.html", "the host's words left in the title"},
        {"37-table-layout.html", "a page laid out in a table read as one line"},
        {"38-two-recipes.html", "two recipes on one page headed by their sections' names"},
        {"53-german-forum-post.html", "section headings among the lines of a forum post"},
        {"67-italian-dosi-info.html", "plain lists under their headings beside a list of servings and times"},
        {"69-dutch-blog.html", "Dutch lines the classifiers had never seen"},
        {"71-dutch-forum.html", "Dutch headings among the lines of a forum post"},
        {"73-dutch-table.html", "Dutch amounts and names in cells of a table"},
        {"75-forum-first-post-br.html", "headings among lines parted by line breaks"},
    };
    int seen = 0;
    for (const auto& page : nimo::test::fallbackPages()) {
        // Gives a null pointer for a page that is not in the table, and such a page is skipped.
        const char* fault = faults.value(page.name);
        if (!fault)
            continue;
        ++seen;
        const auto record = nimo::test::fallbackRecord(page);
        // A page that yields no record within a minute ends the test here, as the record is read
        // below.
        ASSERT_TRUE(record) << fault;
        EXPECT_EQ(record->title(), page.title) << fault;
        EXPECT_EQ(nimo::test::fallbackLines(record->ingredients()), page.ingredients) << fault;
        EXPECT_EQ(nimo::test::fallbackLines(record->instructions()), page.steps) << fault;
    }
    // Without this count the test would pass with nothing checked, for the page list is empty when
    // expected.json cannot be opened.
    EXPECT_EQ(seen, faults.size()) << "a page of the table is missing from the set";
}

// The width the user drags a section's list to in the wide window stays with that section: a
// visit to another section, a narrow window and a restart bring it back.
#include "app/browser/FeedsContent.h"
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class ListWidthFlow : public test::WholeProgram {
protected:
    static QWidget* listColumn() { return Content::recipes().supplementaryViewController(); }
};

TEST_F(ListWidthFlow, aDraggedListWidthStaysWithItsSection)
{
    resize(wide + 200, 800);
    showList();
    const int dragged = listColumn()->width() + 120;
    dragListTo(listColumn(), dragged);
    ASSERT_NEAR(listColumn()->width(), dragged, 2) << "the drag did not widen the list";

    const auto expectKept = [&](const char* after) {
        showList();
        ASSERT_TRUE(test::waitFor([] { return listColumn()->isVisible(); }));
        settle();
        EXPECT_NEAR(listColumn()->width(), dragged, 2) << "after " << after;
    };
    Content::setCurrent(Content::feeds());
    settle();
    expectKept("a visit to Feeds");
    resize(narrow, 800);
    resize(wide + 200, 800);
    expectKept("a narrow window");
    endProgram();
    startProgram();
    resize(wide + 200, 800);
    expectKept("a restart");
}

} // namespace

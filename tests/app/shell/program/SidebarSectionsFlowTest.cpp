// Another section chosen in the wide window's sidebar closes the sidebar, however wide the
// window, every time it is opened again; another entry of the same section leaves it open. (The
// narrow window has no sidebar of sections: its tabs choose them.)
#include "platform/ui/SplitView.h"
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class SidebarSectionsFlow : public test::WholeProgram {
protected:
    // A click on the sidebar's row with the title, the sidebar opened first with its button.
    void chooseInSidebar(const QString& title)
    {
        ItemList* rows = sidebarRows();
        QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {}, rowCentre(rows, title));
        settle();
    }
};

TEST_F(SidebarSectionsFlow, anotherSectionClosesTheSidebarAndAnotherEntryLeavesItOpen)
{
    resize(1600, 900);
    RegularViewController* regular = root()->regularController();
    ASSERT_TRUE(regular);
    Content::setCurrent(recipes());
    settle();
    chooseInSidebar(QStringLiteral("Favorites"));
    EXPECT_TRUE(regular->splitView()->isSidebarVisible()) << "an entry of the section shown closed it";
    for (const QString& section : {QStringLiteral("Plan"), QStringLiteral("Groceries"), QStringLiteral("All")}) {
        SCOPED_TRACE(section.toStdString());
        const Content* before = &Content::current();
        chooseInSidebar(section);
        ASSERT_TRUE(test::waitFor([&] { return &Content::current() != before; }));
        EXPECT_TRUE(test::waitFor([&] { return !regular->splitView()->isSidebarVisible(); }))
            << "the sidebar stays open over a window " << window->width() << " wide";
        EXPECT_EQ(regular->displayMode(), RegularViewController::DisplayMode::oneBesideSecondary);
    }
}

} // namespace

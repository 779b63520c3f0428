// The narrow window's tab bar, clicked where a user clicks: on a tab's symbol or on its title,
// each tab leads to its section; the current one pulls up the sheet, which Escape lowers.
#include "app/shell/CompactViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/Source.h"
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class CompactTabsTest : public test::WholeProgram {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        resize(narrow, 800);
        layout = root()->compactController();
        ASSERT_TRUE(layout);
    }

    QList<SheetBarButton*> tabs() const { return layout->sheetBar()->findChildren<SheetBarButton*>(); }

    // The tab's symbol sits in the upper part of its button, its title below.
    enum class Part { symbol, title };
    QPoint pointOf(SheetBarButton* tab, Part part) const
    {
        const QPoint inTab(tab->width() / 2, part == Part::symbol ? 4 + tab->height() * 3 / 10 : tab->height() * 4 / 5);
        return tab->mapTo(window, inTab);
    }

    // The section whose page the narrow window shows, with the sheet lowered.
    Content* shownSection() const
    {
        QWidget* page = layout->selectedViewController();
        if (!page || !page->isVisible() || layout->sheetBar()->translation() > 0)
            return nullptr;
        return &Content::current();
    }

    RootViewControllerCompactViewController* layout = nullptr;
};

TEST_F(CompactTabsTest, aClickOnATabsSymbolOrTitleShowsItsSection)
{
    const QList<Content*> sections = Source::contents();
    ASSERT_EQ(tabs().size(), sections.size());
    for (Part part : {Part::title, Part::symbol}) {
        SCOPED_TRACE(part == Part::title ? "on the title" : "on the symbol");
        // From the Recipes tab to each other one and back.
        for (int i : {1, 2, 3, 4, 0}) {
            SCOPED_TRACE(tabs()[i]->item().title.toStdString());
            clickAt(pointOf(tabs()[i], part));
            EXPECT_FALSE(layout->sheetBar()->isExpanded()) << "the sheet stays down";
            EXPECT_EQ(shownSection(), sections[i]);
            EXPECT_EQ(layout->selectedIndex(), i);
        }
    }
}

TEST_F(CompactTabsTest, theCurrentTabPullsUpTheSheetAndEscapeLowersIt)
{
    for (Part part : {Part::title, Part::symbol}) {
        SCOPED_TRACE(part == Part::title ? "on the title" : "on the symbol");
        clickAt(pointOf(tabs()[layout->selectedIndex()], part));
        ASSERT_TRUE(test::waitFor([&] { return layout->sheetBar()->translation() > 0; }));
        key(Qt::Key_Escape);
        EXPECT_TRUE(test::waitFor([&] { return layout->sheetBar()->translation() == 0; })) << "Escape lowers it";
        EXPECT_FALSE(layout->sheetBar()->isExpanded());
    }
}

} // namespace

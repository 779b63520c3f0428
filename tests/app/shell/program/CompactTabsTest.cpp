// The narrow window's tab bar, clicked where a user clicks: on a tab's symbol or on its title,
// each tab leads to its section; the current one pulls up the sheet, which Escape lowers. Pulled
// with the pointer from a tab, the bar follows the pointer and opens or closes as it is let go.
#include "app/shell/CompactViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/Source.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/PointerDrags.h"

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

// A pull that starts on a tab's button moves the bar, whichever tab it is: the bar follows the
// pointer while the button is held, opens when flung up, falls back when let go at rest, and
// the pull chooses no tab. So again after the window was wide.
TEST_F(CompactTabsTest, aPullFromATabFollowsThePointerAndOpensOnlyWhenFlungUp)
{
    struct Pull {
        const char* what;
        bool fromCurrent;
        int restMs;
        bool opens;
    } pulls[] = {
        {"flung up from another tab", false, 0, true},
        {"flung up from the current tab", true, 0, true},
        {"let go at rest over another tab", false, 300, false},
        {"let go at rest over the current tab", true, 300, false},
    };
    for (const char* when : {"at first", "after the window was wide"}) {
        SCOPED_TRACE(when);
        if (std::string_view(when) != "at first") {
            resize(wide, 800);
            resize(narrow, 800);
            layout = root()->compactController();
            ASSERT_TRUE(layout);
        }
        for (const Pull& each : pulls) {
            SCOPED_TRACE(each.what);
            SheetBar* bar = layout->sheetBar();
            Content* section = &Content::current();
            const int current = layout->selectedIndex();
            const int tab = each.fromCurrent ? current : (current + 2) % int(tabs().size());
            const QPoint from = pointOf(tabs()[tab], Part::symbol);
            const int by = 150;
            double midway = -1;
            test::drag(window, {from, from - QPoint(0, by), 10, 16, each.restMs}, [&] { midway = bar->translation(); });
            const double followed = SheetBarMath::bandedTranslation(by, bar->maxAllowedTranslation(),
                                                                    window->screen()->geometry().height());
            EXPECT_NEAR(midway, followed, 1) << "the bar does not follow the pointer";
            if (each.opens)
                EXPECT_TRUE(test::waitFor([&] {
                    return bar->isExpanded() && bar->translation() == bar->maxAllowedTranslation();
                })) << "the sheet does not open";
            else
                EXPECT_TRUE(test::waitFor([&] { return !bar->isExpanded() && bar->translation() == 0; }))
                    << "the sheet stays up";
            EXPECT_EQ(&Content::current(), section) << "the pull chose a tab";
            EXPECT_EQ(layout->selectedIndex(), current);
            key(Qt::Key_Escape);
            ASSERT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
        }
    }
}

} // namespace

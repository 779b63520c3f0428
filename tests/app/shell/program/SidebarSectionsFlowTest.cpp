// Every entry chosen in the wide window's sidebar closes the sidebar, however wide the window:
// another section, another entry of the section in front (Favorites, Most Recent, a category, a
// feed) and the entry already chosen. The mode it leaves is kept for the next start, and the
// keyboard goes to the list. (The narrow window has no sidebar of sections: its tabs choose them.)
// A row chosen in a list whose recipe shows beside it closes the sidebar too, the row already
// chosen included.
#include "platform/defaults/Defaults.h"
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

TEST_F(SidebarSectionsFlow, everyEntryChosenClosesTheSidebar)
{
    const auto soups = libraryCategory(QStringLiteral("Soups"));
    subscribedFeed(QStringLiteral("Weekday Kitchen"));
    resize(1600, 900);
    RegularViewController* regular = root()->regularController();
    ASSERT_TRUE(regular);
    Content::setCurrent(recipes());
    settle();
    const struct {
        const char* title;
        Content* section;
    } choices[] = {{"Favorites", &recipes()},
                   {"Most Recent", &recipes()},
                   {"Soups", &recipes()},
                   {"Soups", &recipes()},
                   {"Weekday Kitchen", &Content::feeds()},
                   {"Weekday Kitchen", &Content::feeds()},
                   {"Plan", &Content::calendar()},
                   {"Groceries", &Content::shopping()},
                   {"All", &recipes()}};
    for (const auto& choice : choices) {
        const QString title = QString::fromUtf8(choice.title);
        SCOPED_TRACE(choice.title);
        chooseInSidebar(title);
        ASSERT_TRUE(test::waitFor([&] {
            return &Content::current() == choice.section && Content::current().selectedItem() &&
                   Content::current().selectedItem()->displayTitle() == title;
        })) << "the entry was not chosen";
        EXPECT_TRUE(test::waitFor([&] { return !regular->splitView()->isSidebarVisible(); }))
            << "the sidebar stays open over a window " << window->width() << " wide";
        EXPECT_EQ(regular->displayMode(), RegularViewController::DisplayMode::oneBesideSecondary);
        EXPECT_EQ(platform::Defaults::standard().value(RegularViewController::displayModeKey).toInt(),
                  int(RegularViewController::DisplayMode::oneBesideSecondary));
        // The keyboard the sidebar had goes to the list, not on to the list's search, which
        // would open.
        const QWidget* focused = QApplication::focusWidget();
        EXPECT_FALSE(focused && focused->testAttribute(Qt::WA_InputMethodEnabled))
            << "a " << focused->metaObject()->className() << " takes the typing";
    }
    Store::shared().viewContext()->delete_(soups);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
}

// At widths where all three columns fit and where they barely do, Recipes › All: another row and
// then the same row again, each with the sidebar opened first.
TEST_F(SidebarSectionsFlow, aRowChosenInTheListClosesTheSidebar)
{
    const auto leek = libraryRecipe(QStringLiteral("Leek soup"));
    const auto pea = libraryRecipe(QStringLiteral("Pea soup"));
    for (const QSize size : {QSize(1100, 720), QSize(1016, 508)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        resize(size.width(), size.height());
        RegularViewController* regular = root()->regularController();
        ASSERT_TRUE(regular);
        chooseInSidebar(QStringLiteral("All"));
        for (const auto& [recipe, when] : {std::pair{leek, "a row"}, std::pair{pea, "another row"},
                                           std::pair{pea, "the row chosen again"}}) {
            SCOPED_TRACE(when);
            showSidebar(regular);
            ASSERT_TRUE(regular->splitView()->isSidebarVisible());
            QTest::mouseClick(recipes().list()->rows()->collectionView()->viewport(), Qt::LeftButton, {},
                              rowCentre(recipe));
            settle();
            EXPECT_TRUE(test::waitFor([&] { return showsRecipe(recipe); })) << "the recipe did not open";
            EXPECT_TRUE(test::waitFor([&] { return !regular->splitView()->isSidebarVisible(); }))
                << "the sidebar stays open beside the chosen row";
            EXPECT_EQ(regular->displayMode(), RegularViewController::DisplayMode::oneBesideSecondary);
        }
    }
}

} // namespace

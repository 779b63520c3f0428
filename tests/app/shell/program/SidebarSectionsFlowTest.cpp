// Every entry chosen in the wide window's sidebar closes the sidebar, however wide the window:
// another section, another entry of the section in front (Favorites, Most Recent, a category, a
// feed) and the entry already chosen. The mode it leaves is kept for the next start, and the
// keyboard goes to the list. (The narrow window has no sidebar of sections: its tabs choose them.)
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

} // namespace

// Open in Browser of a library recipe shows its page in the program's own browser, from every
// place that offers it, in the narrow window and the wide one.
#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserView.h"
#include "app/browser/BrowserViewController.h"
#include "app/shell/Localized.h"
#include "framework/ui/Button.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/LocalHttpServer.h"

using namespace nimo;

namespace {

class OpenInBrowserTest : public test::WholeProgram {
protected:
    BrowserContent& browser() const { return static_cast<BrowserContent&>(Content::browser()); }

    // The page with the title shown in the browser, with the Browser section in front.
    bool showsPage(const QString& title) const
    {
        return test::waitFor(
            [&] {
                BrowserViewController* shown = browser().browser();
                return &Content::current() == &browser() && shown && shown->isVisible() &&
                       shown->browserView()->isVisible() && shown->browserView()->title() == title;
            },
            30000);
    }

    test::LocalHttpServer server;
};

TEST_F(OpenInBrowserTest, theRecipesPageOpensInTheBrowserFromEveryPlace)
{
    enum class Place { menuBar, keys, recipeMenu, rowMenu };
    const struct Case {
        const char* what;
        Place place;
    } cases[] = {
        {"Recipe › Open in Browser…", Place::menuBar},
        {"Ctrl+Shift+L", Place::keys},
        {"the recipe's menu", Place::recipeMenu},
        {"the row's menu", Place::rowMenu},
    };
    int page = 0;
    for (int width : {narrow, wide}) {
        resize(width, 800);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(width == narrow ? "narrow, " : "wide, ") + c.what);
            const QString title = QStringLiteral("Soup page %1").arg(++page);
            const QByteArray path = "/soup/" + QByteArray::number(page);
            server.route(path, 200, "text/html; charset=utf-8",
                         "<html><head><title>" + title.toUtf8() + "</title></head><body><p>Soup</p></body></html>");
            const auto recipe = libraryRecipe(title, QString::fromUtf8(server.url(path)));
            const QString entry = localized::text(QStringLiteral("recipe.OpenInBrowser"));
            switch (c.place) {
            case Place::menuBar:
                openRecipe(recipe);
                ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral(".Recipe")),
                                              localized::withEllipsis(QStringLiteral("recipe.OpenInBrowser"))));
                break;
            case Place::keys:
                openRecipe(recipe);
                key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
                break;
            case Place::recipeMenu:
                openRecipe(recipe);
                ASSERT_TRUE(choose([&] { QTest::mouseClick(recipeScreen()->menuButton(), Qt::LeftButton); }, entry));
                break;
            case Place::rowMenu: {
                showList();
                QWidget* rows = recipes().list()->rows()->collectionView()->viewport();
                ASSERT_TRUE(choose([&] { rightClick(rows, rowCentre(recipe)); }, entry));
                break;
            }
            }
            EXPECT_TRUE(showsPage(title)) << "the browser does not show the page";
            EXPECT_EQ(server.requestCount(path), 1);
        }
    }
}

} // namespace

#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserSearchBar.h"
#include "app/browser/BrowserView.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/Install.h"
#include "app/browser/OpenInBrowser.h"
#include "app/browser/Sites.h"
#include "app/library/RecipeController.h"
#include "app/shell/AppServices.h"
#include "app/shell/Localized.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/model/SharedDefaults.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "app/browser/CompactBrowserViewController.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Traits.h"
#include "tests/app/browser/BrowserFixture.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

using namespace nimo;
using namespace nimo::test;

namespace {

class BrowserTest : public BrowserFixture {
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        installBrowser();
        pantry::Settings::shared().setSearchEngine(QStringLiteral("DuckDuckGo"));
    }

    static std::shared_ptr<platform::ManagedObject> historyItem(const QString& url)
    {
        for (const auto& item : all(*LocalStore::shared().viewContext(), QStringLiteral("BrowserHistoryItem")))
            if (item->string(QStringLiteral("url")) == url)
                return item;
        return nullptr;
    }
};

TEST(BrowserAddressTest, TypedTextBecomesAnAddressOrASearch)
{
    struct Case {
        const char* typed;
        const char* address; // empty: searched
    } cases[] = {
        {"https://example.com/a", "https://example.com/a"},
        {"http://example.com/", "http://example.com/"},
        {"www.example.com", "https://www.example.com"},
        {"example.com/pancakes", "https://example.com/pancakes"},
        {"pancakes", ""},
        {"crispy pancakes", ""},
        {"localhost", ""},
        {"localhost:8000/page.html", "https://localhost:8000/page.html"},
        {"example.org/soup", "https://example.org/soup"},
        {"3.5", "https://3.0.0.5"}, // a host with a dot is an address, also a number
    };
    for (const Case& c : cases) {
        const auto address = BrowserViewController::addressForText(QString::fromUtf8(c.typed));
        if (*c.address)
            EXPECT_EQ(address.value_or(QUrl()).toString(), QString::fromUtf8(c.address)) << c.typed;
        else
            EXPECT_FALSE(address) << c.typed;
    }
}

TEST(BrowserAddressTest, OnlyWebPagesAreShown)
{
    for (const char* allowed : {"http://a.com", "https://a.com/x", "about:blank", "HTTPS://A.COM"})
        EXPECT_TRUE(BrowserView::allowsNavigation(QUrl(QString::fromUtf8(allowed)))) << allowed;
    for (const char* refused : {"file:///etc/passwd", "data:text/html,hi", "javascript:alert(1)", "nimo://recipe/1",
                                "ftp://a.com", "mailto:a@b.c", "chrome://settings"})
        EXPECT_FALSE(BrowserView::allowsNavigation(QUrl(QString::fromUtf8(refused)))) << refused;
}

TEST(BrowserAddressTest, CachedSearchResultsOpenTheWrappedPage)
{
    EXPECT_EQ(BrowserView::unwrappedAmpUrl(QUrl("https://www.google.com/amp/s/example.com/soup")).value_or(QUrl()),
              QUrl("https://example.com/soup"));
    EXPECT_EQ(BrowserView::unwrappedAmpUrl(QUrl("https://www.google.com/amp/example.com/soup")).value_or(QUrl()),
              QUrl("http://example.com/soup"));
    EXPECT_FALSE(BrowserView::unwrappedAmpUrl(QUrl("https://www.google.com/search?q=soup")));
    EXPECT_FALSE(BrowserView::unwrappedAmpUrl(QUrl("https://example.com/amp/s/other.com")));
    EXPECT_EQ(BrowserView::pageKey(QUrl("https://a.com/x?y=1#step-2")), "https://a.com/x?y=1");
}

// The title face shows the host without a leading "www." between its buttons, and no hint; the
// editing face the whole address, or the hint while there is none, alone beside Cancel.
TEST(BrowserAddressTest, TheTitleFaceShowsTheHostWithoutLeadingWwwAndOnlyTheEditingFaceAHint)
{
    EXPECT_EQ(BrowserSearchBar::hostLabel("https://www.example.com/a?www.b.com"), "example.com");
    EXPECT_EQ(BrowserSearchBar::hostLabel("crispy pancakes"), "crispy pancakes");
    EXPECT_EQ(BrowserSearchBar::hostLabel(""), "");
    EXPECT_EQ(Sites::displayAddress("http://www.a.com/?u=www.b.com"), "a.com/?u=www.b.com");

    BrowserSearchBar bar;
    const QString hint = localized::text("browser.Search");
    const auto shownButtons = [&] {
        QStringList shown;
        for (QToolButton* button : {bar.imageButton(), bar.backButton(), bar.forwardButton(), bar.reloadButton(),
                                    bar.cancelButton()})
            if (button->isVisibleTo(&bar))
                shown << (button == bar.cancelButton() ? QStringLiteral("cancel") : QStringLiteral("face"));
        return shown;
    };
    for (const QString& address : {QString(), QStringLiteral("https://www.example.com/a")}) {
        SCOPED_TRACE(address.toStdString());
        bar.setLabelText(address);
        EXPECT_EQ(bar.field()->placeholderText(), QString()) << "at rest";
        EXPECT_EQ(shownButtons(), QStringList({"face", "face", "face", "face"}));
        bar.setActive(true);
        EXPECT_EQ(bar.field()->text(), address);
        EXPECT_EQ(bar.field()->placeholderText(), hint) << "editing";
        EXPECT_EQ(shownButtons(), QStringList({"cancel"}));
        bar.setActive(false);
        EXPECT_EQ(bar.field()->text(), BrowserSearchBar::hostLabel(address));
        EXPECT_EQ(bar.field()->placeholderText(), QString()) << "at rest again";
        EXPECT_EQ(shownButtons(), QStringList({"face", "face", "face", "face"}));
    }
}

TEST_F(BrowserTest, HistoryKeepsTheFullAddressOneItemPerAddress)
{
    Sites::addToHistory("http://www.example.com/soup", "Soup");
    Sites::addToHistory("http://www.example.com/soup", "  ");
    Sites::addToHistory("nimo://recipe/123", "App link");
    Sites::addToHistory("   ", "Blank");
    const auto items = all(*LocalStore::shared().viewContext(), "BrowserHistoryItem");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->string("url"), "http://www.example.com/soup");
    EXPECT_EQ(items[0]->string("title"), "example.com");
    EXPECT_EQ(items[0]->int16("visited"), 2);
}

TEST_F(BrowserTest, TheVisitCountStopsAtItsLargestValue)
{
    Sites::addToHistory("https://a.com", "A");
    historyItem("https://a.com")->setInt16("visited", Sites::maximumVisits - 1);
    Sites::addToHistory("https://a.com", "A");
    Sites::addToHistory("https://a.com", "A");
    EXPECT_EQ(historyItem("https://a.com")->int16("visited"), Sites::maximumVisits);
}

TEST_F(BrowserTest, BookmarksRenameInPlaceAndShowOncePerAddress)
{
    EXPECT_EQ(Sites::addBookmark("nimo://recipe/1", "App"), nullptr);
    Sites::saveBookmark("https://a.com", "First", false);
    const auto firstDate = all(*Store::shared().viewContext(), "BrowserBookmark")[0]->date("date");
    Sites::saveBookmark("https://a.com", "Renamed", true);
    auto bookmarks = all(*Store::shared().viewContext(), "BrowserBookmark");
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0]->string("title"), "Renamed");
    EXPECT_EQ(bookmarks[0]->date("date"), firstDate);

    // A second object with the same address, as another device may write it.
    auto twin = Store::shared().viewContext()->insert("BrowserBookmark");
    twin->setString("url", "https://a.com");
    twin->setString("title", "Twin");
    twin->setDate("date", QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    Sites::addToHistory("https://a.com", "A");

    QList<Sites::Site> bookmarkSites, historySites;
    int deliveries = 0;
    Sites::Entries entries([&](const QList<Sites::Site>& b, const QList<Sites::Site>& h) {
        bookmarkSites = b;
        historySites = h;
        ++deliveries;
    });
    EXPECT_EQ(deliveries, 0);
    ASSERT_TRUE(waitFor([&] { return deliveries > 0; }));
    ASSERT_EQ(bookmarkSites.size(), 1);
    EXPECT_EQ(bookmarkSites[0].label, "Twin");
    ASSERT_EQ(historySites.size(), 1);

    Sites::delete_(bookmarkSites[0]);
    ASSERT_TRUE(waitFor([&] { return deliveries > 1; }));
    EXPECT_EQ(all(*Store::shared().viewContext(), "BrowserBookmark").size(), 1u);
    EXPECT_EQ(bookmarkSites.size(), 1);
}

TEST_F(BrowserTest, TypingFiltersSuggestionsAndAPickedOneOpens)
{
    Sites::saveBookmark("https://pancakes.example/best", "Best Pancakes", false);
    Sites::addToHistory("http://soup.example/tomato", "Tomato Soup");
    Sites::addToHistory("https://other.example/Soup", "Lentils");
    BrowserSearchController search;
    QStringList went;
    search.go = [&](const QString& text) { went << text; };
    search.setText("https://current.example/");
    search.setActive(true);
    ASSERT_TRUE(waitFor([&] { return search.fetcher() && search.fetcher()->isReady(); }));
    EXPECT_EQ(search.results()->flatData.size(), 3); // all, before the first keystroke
    EXPECT_TRUE(search.results()->flatData[0].isBookmark());

    search.searchBar()->field()->setText("Sou");
    search.shouldPresentInitialResults = false;
    search.updateResults();
    QStringList labels;
    for (const auto& site : search.results()->flatData)
        labels << site.label;
    EXPECT_EQ(labels, QStringList({"Tomato Soup"}));

    search.searchBar()->field()->setText("soup.ex");
    search.updateResults();
    ASSERT_EQ(search.results()->flatData.size(), 1);

    search.commit(search.results()->flatData[0].url);
    EXPECT_EQ(went, QStringList({"http://soup.example/tomato"}));
    EXPECT_FALSE(search.isActive());

    search.setActive(true);
    search.searchBar()->field()->setText("   ");
    search.commit();
    EXPECT_EQ(went.size(), 1);
}

// Where the bar draws text within a part of it: the first and last columns with ink in them,
// none when it shows nothing there.
std::optional<std::pair<int, int>> inkColumns(BrowserSearchBar& bar, const QRect& within)
{
    const QImage shot = bar.grab().toImage();
    const double ratio = shot.width() / double(bar.width());
    const QColor ground = shot.pixelColor(0, 0);
    std::optional<std::pair<int, int>> ink;
    for (int x = int(within.left() * ratio); x < int(within.right() * ratio); ++x)
        for (int y = int(within.top() * ratio); y < int(within.bottom() * ratio); ++y) {
            const QColor pixel = shot.pixelColor(x, y);
            if (std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                    std::abs(pixel.blue() - ground.blue()) >
                120) {
                const int at = qRound(x / ratio);
                ink = ink ? std::pair{ink->first, at} : std::pair{at, at};
                break;
            }
        }
    return ink;
}

// The change between the bar's faces slides: as an edit begins, the host name centred at rest
// moves to where the address starts while the address comes from where the host stood; as it
// ends the address moves off and the host comes back to the middle. The faces at either end are
// the bar's own.
TEST_F(BrowserTest, TheHostNameSlidesIntoTheAddressAndBack)
{
    const bool animated = platform::Animator::animationsEnabled();
    platform::Animator::setAnimationsEnabled(true);
    QWidget window;
    BrowserSearchController search;
    const QString address = QStringLiteral("https://www.example.org/soup");
    search.setText(address);
    BrowserSearchBar* bar = search.searchBar();
    window.resize(600, 44);
    bar->setParent(&window);
    bar->setGeometry(window.rect());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto fieldRect = [bar] { return QRect(bar->field()->mapTo(bar, QPoint()), bar->field()->size()); };
    const QRect atRest = fieldRect();
    const auto title = inkColumns(*bar, atRest);
    ASSERT_TRUE(title) << "no host name at rest";

    const auto inkAt = [&](double progress, const QRect& within) {
        bar->slide()->setProgress(progress);
        return inkColumns(*bar, within);
    };
    QTest::mouseClick(bar->field(), Qt::LeftButton);
    ASSERT_TRUE(search.isActive());
    ASSERT_TRUE(bar->slide()) << "the edit begins without a slide";
    const QRect editing = fieldRect();
    const auto start = inkAt(0, atRest), middle = inkAt(0.5, atRest), end = inkAt(1, editing);
    ASSERT_TRUE(start && middle && end);
    EXPECT_NEAR(start->first, title->first, 2) << "the slide does not start with the host where it stood";
    EXPECT_LT(end->first, start->first - 50) << "the host name does not move to where the address starts";
    EXPECT_NEAR(middle->first, (start->first + end->first) / 2.0, 6);
    EXPECT_GT(end->second - end->first, title->second - title->first) << "the end shows no full address";
    ASSERT_TRUE(waitFor([&] { return !bar->slide(); }));
    EXPECT_EQ(bar->field()->text(), address);
    EXPECT_TRUE(bar->cancelButton()->isVisible());
    const auto edited = inkColumns(*bar, editing);
    ASSERT_TRUE(edited);
    EXPECT_NEAR(edited->first, end->first, 3) << "the slide ends elsewhere than the address stands";

    QTest::keyClick(bar->field(), Qt::Key_Return);
    ASSERT_FALSE(search.isActive());
    ASSERT_TRUE(bar->slide()) << "the edit ends without a slide";
    const auto leaving = inkAt(0, editing), back = inkAt(1, atRest);
    ASSERT_TRUE(leaving && back);
    EXPECT_NEAR(leaving->first, edited->first, 3);
    EXPECT_NEAR(back->first, title->first, 3) << "the host name does not come back to the middle";
    ASSERT_TRUE(waitFor([&] { return !bar->slide(); }));
    EXPECT_EQ(bar->field()->text(), QStringLiteral("example.org"));
    EXPECT_FALSE(bar->cancelButton()->isVisible());
    platform::Animator::setAnimationsEnabled(animated);
}

// The suggestions as the list draws them: each group under a header whose title stands over a
// hairline in the separator colour, 24 pixels in from both sides, and each suggestion's title
// over its address in a smaller, fainter line, in light and in dark.
TEST_F(BrowserTest, EachGroupOfSuggestionsHasAHeaderOverAHairlineAndEachRowItsTitleOverItsAddress)
{
    Sites::saveBookmark("https://pancakes.example/best", "Best Pancakes", false);
    Sites::addToHistory("http://soup.example/tomato", "Tomato Soup");
    Sites::addToHistory("http://soup.example/leek", "Leek Soup");
    BrowserSearchController search;
    search.setText("https://current.example/");
    search.setActive(true);
    ASSERT_TRUE(waitFor([&] { return search.results()->flatData.size() == 3; }));
    BrowserSearchResults* list = search.results();
    list->resize(400, 400);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        platform::AppearanceState::shared().setDarkOverride(dark);
        const QImage shot = list->viewport()->grab().toImage();
        const int width = shot.width();
        int headers = 0;
        int separators = 0;
        for (int row = 0; row < list->count(); ++row) {
            if (list->site(row)) {
                // Two suggestions of a group are parted by a line that stops 8 short of the far
                // edge; the last of a group has none.
                const QRect shown = list->visualItemRect(list->item(row));
                const QColor background = shot.pixelColor(2, shown.bottom());
                const bool parted = shot.pixelColor(width / 2, shown.bottom()) != background;
                const bool last = row + 1 == list->count() || !list->site(row + 1);
                EXPECT_EQ(parted, !last) << "row " << row;
                if (parted) {
                    ++separators;
                    EXPECT_NE(shot.pixelColor(width - 10, shown.bottom()), background);
                    EXPECT_EQ(shot.pixelColor(width - 7, shown.bottom()), background) << "the line runs too far";
                }
                continue;
            }
            ++headers;
            const QRect header = list->visualItemRect(list->item(row));
            const QColor background = shot.pixelColor(2, header.bottom());
            const auto drawn = [&](int x, int y) { return shot.pixelColor(x, y) != background; };
            // The hairline: the header's last line of pixels, from 24 in to 24 from the right.
            EXPECT_TRUE(drawn(25, header.bottom()) && drawn(width / 2, header.bottom()) &&
                        drawn(width - 26, header.bottom()))
                << "no hairline under " << list->item(row)->text().toStdString();
            EXPECT_FALSE(drawn(22, header.bottom()) || drawn(width - 23, header.bottom())) << "the hairline runs too far";
            EXPECT_FALSE(drawn(width / 2, header.bottom() - 1)) << "the line is thicker than a hairline";
            // The title starts on the same inset, in the header's lower part.
            int firstInk = width;
            for (int y = header.top(); y < header.bottom() - 1; ++y)
                for (int x = 0; x < width / 2; ++x)
                    if (drawn(x, y)) {
                        firstInk = qMin(firstInk, x);
                        EXPECT_GT(y, header.top() + header.height() / 5) << "the title has no room above it";
                    }
            EXPECT_NEAR(firstInk, 24, 3);
        }
        EXPECT_EQ(headers, 2);
        EXPECT_EQ(separators, 1);
        const QList<DrawnItem> items = drawnItems(list->viewport());
        for (const auto& [title, address] : {std::pair("Best Pancakes", "pancakes.example/best"),
                                             std::pair("Tomato Soup", "soup.example/tomato")}) {
            SCOPED_TRACE(title);
            const auto shownTitle = drawnText(items, title);
            const auto shownAddress = drawnText(items, address);
            ASSERT_TRUE(shownTitle && shownAddress);
            EXPECT_EQ(shownTitle->color, pantry::Color::text().resolved(list));
            EXPECT_EQ(shownAddress->color, pantry::Color::tertiaryText().resolved(list));
            EXPECT_LT(QFontInfo(shownAddress->font).pixelSize(), QFontInfo(shownTitle->font).pixelSize());
            EXPECT_GE(shownAddress->rect.top(), shownTitle->rect.bottom() - 1) << "the address stands under the title";
        }
    }
    platform::AppearanceState::shared().setDarkOverride(std::nullopt);
}

TEST_F(BrowserTest, FirstUseShowsTheChooserAndLoadsNothingUntilAChoice)
{
    pantry::NSUserDefaults::nimo().remove(pantry::Settings::searchEngineKey);
    ASSERT_FALSE(pantry::Settings::shared().hasPreferredSearchEngine());
    BrowserViewController browser;
    EXPECT_TRUE(browser.isShowingSearchEngineChooser());
    EXPECT_TRUE(browser.browserView()->url().isEmpty());
    platform::Defaults::standard().set(BrowserViewController::urlKey, QUrl(url("/start")));
    serve("/start", plainPage("Start"));
    auto* choice = browser.findChild<QPushButton*>("Ecosia");
    ASSERT_NE(choice, nullptr);
    choice->click();
    EXPECT_EQ(pantry::Settings::shared().searchEngine(), "Ecosia");
    EXPECT_FALSE(browser.isShowingSearchEngineChooser());
    EXPECT_EQ(browser.currentUrl(), QUrl(url("/start")));
}

TEST_F(BrowserTest, AFoundRecipeIsShownSavedAndRecordedInHistory)
{
    serve("/pancakes", recipePage("Pancakes"));
    serve("/plain", plainPage("Plain"));
    pantry::Appearance::prefersCompactAppearance() = true;
    openURLInBrowser(QUrl(url("/pancakes")));
    auto& section = static_cast<BrowserContent&>(Content::browser());
    EXPECT_EQ(&Content::current(), &section);
    BrowserViewController* browser = section.browser();
    RecipeController* recipe = section.recipe();
    ASSERT_TRUE(browser && recipe);
    auto* pager = qobject_cast<CompactBrowserViewController*>(section.compactViewController());
    pager->resize(420, 800);
    pager->show();

    ASSERT_TRUE(waitFor([&] { return recipe->recipe() && recipe->recipe()->title() == QString("Pancakes"); }, 30000));
    ASSERT_TRUE(waitFor([&] { return browser->foundRecipeButtonVisible(); }));
    EXPECT_TRUE(browser->foundRecipeButton()->isVisible());
    // Its title stands out of the tint fill in both appearances: light over the light one's
    // tint, dark over the dark one's bright tint.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        platform::AppearanceState::shared().setDarkOverride(dark);
        int titles = 0;
        for (const DrawnItem& item : drawnItems(browser->foundRecipeButton()))
            if (item.text.contains(localized::text("browser.FoundRecipe"), Qt::CaseInsensitive)) {
                ++titles;
                EXPECT_EQ(item.color, pantry::Color::selectedTintText().resolved(browser->foundRecipeButton()));
            }
        EXPECT_EQ(titles, 1);
    }
    platform::AppearanceState::shared().setDarkOverride(std::nullopt);
    EXPECT_TRUE(waitFor([&] { return historyItem(url("/pancakes")) != nullptr; }));
    EXPECT_EQ(historyItem(url("/pancakes"))->string("title"), "Pancakes");

    QTest::mouseClick(browser->foundRecipeButton(), Qt::LeftButton);
    EXPECT_TRUE(pager->showsRecipe());

    // The found recipe prints as the library's recipes do.
    QStringList printed;
    auto& services = AppServices::shared();
    const auto savedPrint = std::exchange(services.printRecipe, [&](const auto& shown, QWidget*) {
        printed << shown->title().value_or(QString());
    });
    recipe->print();
    services.printRecipe = savedPrint;
    EXPECT_EQ(printed, QStringList{"Pancakes"});

    // The recipe page's bar is the recipe screen's: Add starts an edit of the found recipe, whose
    // Save adds it to the library.
    RecipeBar* bar = recipe->barView();
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->buttonAdd()->isVisible(); }));
    EXPECT_EQ(bar->mode(), RecipeBar::Mode::add);
    QTest::mouseClick(bar->buttonAdd(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return recipe->isEditingRecipe() && bar->buttonSave()->isEnabled(); }));
    QTest::mouseClick(bar->buttonSave(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(waitFor([&] { return !all(*Store::shared().viewContext(), "RecipeObject").empty(); }));
    EXPECT_EQ(all(*Store::shared().viewContext(), "RecipeObject")[0]->string("title"), "Pancakes");
    // The save shows: the recipe is the library's, with its menu in place of Add.
    EXPECT_TRUE(waitFor([&] { return !recipe->isEditingRecipe() && bar->mode() == RecipeBar::Mode::edit; }));

    // Leaving the page takes the recipe away at once.
    browser->load(QUrl(url("/plain")));
    ASSERT_TRUE(waitFor([&] { return browser->browserView()->url() == QUrl(url("/plain")); }));
    EXPECT_FALSE(browser->foundRecipeButtonVisible());
    ASSERT_TRUE(waitFor(
        [&] {
            const auto& found = browser->browserView()->currentPantry();
            return (!found || found->isEmpty()) && recipe->recipe()->title() != QString("Pancakes");
        },
        30000));
    pantry::Appearance::prefersCompactAppearance() = false;
}

TEST_F(BrowserTest, AnAddressThatFailsToLoadIsNeverOfferedAsARecipe)
{
    pantry::Appearance::prefersCompactAppearance() = true;
    BrowserViewController browser;
    browser.resize(420, 800);
    browser.show();
    QSignalSpy finished(browser.browserView(), &QWebEngineView::loadFinished);
    // Typed without a scheme, to a port where nothing listens: the engine shows its error page.
    browser.go(QStringLiteral("127.0.0.1:1/soup"));
    EXPECT_EQ(browser.currentUrl(), QUrl(QStringLiteral("https://127.0.0.1:1/soup")));
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }, 30000));
    EXPECT_FALSE(finished.first().first().toBool());
    // The page watcher looks again every second; the error page never becomes a recipe.
    QTest::qWait(2500);
    const auto& found = browser.browserView()->currentPantry();
    EXPECT_TRUE(!found || found->isEmpty()) << found->title().value_or(QString()).toStdString();
    EXPECT_FALSE(browser.foundRecipeButtonVisible());

    // A server's error page is no recipe either, whatever it holds.
    server.route("/gone", 500, "text/html; charset=utf-8", recipePage("Pancakes"));
    finished.clear();
    browser.load(QUrl(url("/gone")));
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }, 30000));
    QTest::qWait(2500);
    EXPECT_FALSE(browser.browserView()->currentPantry()) << "the page of a failed load";
    EXPECT_FALSE(browser.foundRecipeButtonVisible());

    serve("/pancakes", recipePage("Pancakes"));
    browser.load(QUrl(url("/pancakes")));
    EXPECT_TRUE(waitFor([&] { return browser.foundRecipeButtonVisible(); }, 30000)) << "a page that loads is read";
    pantry::Appearance::prefersCompactAppearance() = false;
}

TEST_F(BrowserTest, ARecipeOfAnEarlierPageNeverReachesTheCurrentOne)
{
    // The recipe's picture arrives late; by then the user is on another page.
    LocalHttpServer::Reply slowPicture;
    slowPicture.delayMs = 1500;
    slowPicture.headers = {{"Content-Type", "image/png"}};
    server.route("/slow.png", slowPicture);
    serve("/late", recipePage("Late").replace("\"recipeIngredient\"",
                                              "\"image\":\"" + server.url("/slow.png") + "\",\"recipeIngredient\""));
    serve("/next", plainPage("Next"));
    BrowserViewController browser;
    struct Recorder : BrowserViewControllerPantryDelegate {
        QStringList titles;
        void browserViewControllerDidUpdate(BrowserViewController&, const std::optional<pantry::Pantry>& p) override
        {
            titles << (p ? p->title().value_or("?") : QString("-"));
        }
        void browserViewControllerIsBusy(BrowserViewController&, bool) override { }
    } recorder;
    browser.pantryDelegate = &recorder;
    browser.load(QUrl(url("/late")));
    ASSERT_TRUE(waitFor([&] { return browser.browserView()->currentPantry().has_value(); }, 30000));
    browser.load(QUrl(url("/next")));
    ASSERT_TRUE(waitFor([&] { return browser.browserView()->url() == QUrl(url("/next")); }));
    // On a slow machine the picture may come while "/late" is still shown, which is right.
    recorder.titles.clear();
    QTest::qWait(2500);
    EXPECT_FALSE(recorder.titles.contains("Late")) << recorder.titles.join(',').toStdString();
}

TEST_F(BrowserTest, ANewPageIsReadAtOnceWhateverTheSpacingOfRuns)
{
    // The spacing holds back a page that keeps changing, never the first look at the next page.
    serve("/first", recipePage("First"));
    serve("/second", recipePage("Second"));
    const int spacing = std::exchange(BrowserView::minimumRunIntervalMs, 600000);
    BrowserViewController browser;
    browser.load(QUrl(url("/first")));
    const auto shows = [&](const char* title) {
        return waitFor(
            [&] {
                const auto& found = browser.browserView()->currentPantry();
                return found && found->title() == QString::fromLatin1(title);
            },
            30000);
    };
    EXPECT_TRUE(shows("First"));
    browser.load(QUrl(url("/second")));
    EXPECT_TRUE(shows("Second"));
    BrowserView::minimumRunIntervalMs = spacing;
}

TEST_F(BrowserTest, ABusyPageCostsOneRunAtATime)
{
    // The page cannot see the app's channel, but the events the watcher listens for are the
    // page's to fire: it fires them thousands of times a second while it rewrites itself.
    serve("/busy", plainPage("Busy", "<p id=t>0</p><script>var n=0;setInterval(function(){"
                                     "document.getElementById('t').textContent=++n;"
                                     "for(var i=0;i<1000;i++){window.dispatchEvent(new Event('pageshow'));"
                                     "document.dispatchEvent(new Event('DOMContentLoaded'));}},1);</script>"));
    serve("/local", plainPage("Local", "<a id=a href=\"file:///etc/passwd\">x</a><script>"
                                       "location.href='file:///etc/passwd';</script>"));
    BrowserViewController browser;
    browser.load(QUrl(url("/busy")));
    BrowserView* view = browser.browserView();
    ASSERT_TRUE(waitFor([&] { return view->url() == QUrl(url("/busy")) && view->runsStarted() > 0; }, 30000));
    const int runsBefore = view->runsStarted();
    const int reportsBefore = view->changesReported();
    // A busy machine lets the page's flood through late and in bursts: the app is watched for
    // at least three seconds and until the flood has come, each run counted against the
    // time it took.
    QElapsedTimer watching;
    watching.start();
    const auto allowed = [&] { return int(watching.elapsed() / BrowserView::minimumRunIntervalMs) + 1; };
    EXPECT_TRUE(waitFor([&] {
        return watching.elapsed() >= 3000 && view->changesReported() - reportsBefore > 10 * allowed();
    })) << "the flood reaches the app";
    EXPECT_LE(view->runsStarted() - runsBefore, allowed());

    // The page's script asks for a local file while the page loads: once the page has loaded
    // and answered a script of ours after it, the page is still the one loaded.
    browser.load(QUrl(url("/local")));
    ASSERT_TRUE(waitFor(
        [&] { return browser.browserView()->url() == QUrl(url("/local")) && !browser.browserView()->page()->isLoading(); },
        30000));
    bool answered = false;
    browser.browserView()->page()->runJavaScript(QStringLiteral("1"), [&](const QVariant&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(browser.browserView()->url(), QUrl(url("/local")));
    browser.load(QUrl("file:///etc/passwd"));
    EXPECT_EQ(browser.currentUrl(), QUrl(url("/local")));
}

TEST_F(BrowserTest, ADownloadOfferedByAPageIsRefusedAndWritesNothing)
{
    serve("/page", plainPage("Page", "<a id=get href=\"/file\">get</a>"));
    LocalHttpServer::Reply attachment;
    attachment.headers = {{"Content-Type", "application/octet-stream"},
                          {"Content-Disposition", "attachment; filename=\"run.desktop\""}};
    attachment.body = "[Desktop Entry]\nExec=true\n";
    server.route("/file", attachment);
    TempFolder downloads;
    BrowserViewController browser;
    QWebEngineProfile* profile = browser.browserView()->page()->profile();
    const QString previousPath = profile->downloadPath();
    profile->setDownloadPath(downloads.path());
    // Handlers that come later see what the browser decided.
    QList<QWebEngineDownloadRequest::DownloadState> seen;
    const auto connection = QObject::connect(profile, &QWebEngineProfile::downloadRequested,
                                             [&](QWebEngineDownloadRequest* download) { seen << download->state(); });
    browser.load(QUrl(url("/page")));
    ASSERT_TRUE(waitFor([&] { return browser.browserView()->url() == QUrl(url("/page")); }, 30000));
    browser.load(QUrl(url("/file")));
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 30000)) << "the page offered its file";
    QTest::qWait(500);
    QObject::disconnect(connection);
    profile->setDownloadPath(previousPath);
    EXPECT_EQ(seen, QList{QWebEngineDownloadRequest::DownloadCancelled});
    EXPECT_EQ(server.requestCount("/file"), 1);
    EXPECT_TRUE(QDir(downloads.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(browser.browserView()->url(), QUrl(url("/page"))) << "the page stays";
}

} // namespace

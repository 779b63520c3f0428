/*
 * Takes the share window from a list of shared items to a found, already added or not found state,
 * and checks what the user can see and do there. The fixture serves pages from a local HTTP server
 * and puts a recording presenter in place of the shared alert presenter. Its share() shows a
 * window, begins the request and polls until the state is no longer reading. Tests then click the
 * window's buttons and move the driver's clock on to reach the completed signal. The last test
 * stands outside the fixture and runs its checks in child programs, one for each display scale.
 */
#include "app/store/RecipeObject.h"
#include "extensions/share/ShareViewController.h"
#include "framework/model/RecipeSaving.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/viewer/RecipeViewController.h"
#include "platform/ui/AlertPresenter.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/ChildOnScreens.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/Wait.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <QScrollBar>

using namespace nimo;
using namespace nimo::test;

namespace {

// The recipe's ingredients and steps stand only in the JSON-LD block. The extra markup goes after
// that block, so a caller can add scripts or links without touching the recipe.
QByteArray cakePage(const QByteArray& extra = {})
{
    return R"(<html><head><script type="application/ld+json">
{"@context": "https://schema.org", "@type": "Recipe", "name": "Lemon Cake",
 "recipeIngredient": ["200 g flour", "3 eggs", "1 lemon"],
 "recipeInstructions": ["Heat the oven to 180 °C.", "Mix and bake for 40 minutes."]}
</script>)" +
           extra + "</head><body><h1>Lemon Cake</h1></body></html>";
}

struct RememberedAlerts : platform::AlertPresenter {
    // Belongs to the fixture and must outlive the presenter, which only appends to it.
    QList<platform::AlertSpec>* shown;
    explicit RememberedAlerts(QList<platform::AlertSpec>* list) : shown(list) { }
    // The answer handler is dropped uncalled: an alert is recorded but no button of it is ever
    // chosen.
    void present(const platform::AlertSpec& alert, QWidget*, Answer) override { shown->append(alert); }
};

// Reports every save as failed.
struct FullDisk : pantry::RecipeSaving {
    bool save(const std::shared_ptr<pantry::Recipe>&, SaveHandler handler) override
    {
        // The handler is called before save() returns, and the return value is true all the same,
        // so the caller learns of the failure only from the text handed over here.
        handler(QStringLiteral("The disk is full."));
        return true;
    }
    // The remaining members do nothing, as the tests here need only a failing save.
    bool delete_(const std::shared_ptr<pantry::Recipe>&) override { return false; }
    bool wantToCook(const pantry::Recipe&) const override { return false; }
    void setWantToCook(const std::shared_ptr<pantry::Recipe>&, bool) override { }
    bool favorite(const pantry::Recipe&) const override { return false; }
    void setFavorite(const std::shared_ptr<pantry::Recipe>&, bool) override { }
};

class ShareWindowTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // Replaced before any window exists, so that an alert lands in the list, where a test can
        // read it, and no dialog waits for a click.
        platform::AlertPresenter::replaceShared(std::make_unique<RememberedAlerts>(&alerts));
        server.route("/cake", 200, "text/html; charset=utf-8", cakePage());
        // Text with numbers in it but no recipe, which must end in the notFound state.
        server.route("/empty", 200, "text/html", "<html><body><p>Opening hours: 9 to 5.</p></body></html>");
    }
    void TearDown() override
    {
        // The presenter points into this fixture, so it is replaced while the alerts list still
        // exists.
        platform::AlertPresenter::replaceShared(nullptr);
        StoreFixture::TearDown();
    }

    // The window, shown, once it knows whether there is a recipe.
    std::unique_ptr<ShareViewController> share(const QList<ShareItem>& items)
    {
        auto window = std::make_unique<ShareViewController>();
        // Shown before the request begins, because the tests ask child widgets for isVisible(),
        // which is false as long as their window is hidden.
        window->show();
        window->beginRequest(items);
        // EXPECT and not ASSERT, as ASSERT can only be used in a function that returns void. After
        // a timeout the window comes back still reading, and the caller's own check of the state
        // then fails.
        EXPECT_TRUE(waitFor(
            [&] {
                // The condition is evaluated again and again while waiting, so it also runs the
                // work that has queued up on the driver meanwhile.
                driver->runPending();
                return window->state() != ShareViewController::State::reading;
            },
            30000));
        return window;
    }
    QString url(const QByteArray& path) const { return QString::fromLatin1(server.url(path)); }

    LocalHttpServer server;
    // The alerts presented during one test, in order. Each test gets a fixture of its own, so the
    // list starts empty.
    QList<platform::AlertSpec> alerts;
};

} // namespace

// Follows one save from the click to the completed signal, then shares the same address in a
// second window, which must recognise the stored recipe and finish without saving again.
TEST_F(ShareWindowTest, AddsTheRecipeOnceAndRecordsTheSaveForTheApp)
{
    auto window = share({ShareItem::link(url("/cake"))});
    ASSERT_EQ(window->state(), ShareViewController::State::found);
    ASSERT_TRUE(window->recipeController());
    EXPECT_EQ(window->recipeController()->recipe()->title(), QStringLiteral("Lemon Cake"));
    // Kept so that the store can be searched for this very recipe after the save.
    const auto id = window->recipeController()->recipe()->id();
    ASSERT_TRUE(id);
    auto* add = window->saveButton();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), QStringLiteral("Add to Nimo"));
    EXPECT_TRUE(add->isEnabled() && add->isVisible());
    // Closing is on the left and adding on the right. geometry() is relative to the parent widget,
    // so the comparison means something only while both buttons have the same parent.
    EXPECT_LE(window->closeButton()->geometry().right(), add->geometry().left());

    QSignalSpy completed(window.get(), &ShareViewController::completed);
    QTest::mouseClick(add, Qt::LeftButton);
    // Checked straight after the click, before the driver runs: the button must already be
    // disabled, or a second click could start a second save.
    EXPECT_EQ(add->text(), QStringLiteral("Adding to Nimo…"));
    EXPECT_FALSE(add->isEnabled());
    settle();
    ASSERT_TRUE(RecipeObject::find(*id));
    // The recipe is stored by now, but the window stays a moment so that the user can read the
    // result. The signal has to come by the time the clock has moved on by 1.1.
    EXPECT_EQ(completed.count(), 0) << "a moment after the save";
    driver->advance(1.1);
    EXPECT_EQ(completed.count(), 1);
    const auto records = pantry::NSUserDefaults::getExtensionSaves(pantry::NSUserDefaults::nimo());
    ASSERT_TRUE(records && !records->isEmpty()) << "the app learns of the save";

    // The same page again: the recipe is there, and nothing is saved twice.
    auto again = share({ShareItem::plainText(url("/cake") + QStringLiteral(" so good"))});
    // Getting here also shows that the address was found although words follow it. Words in front
    // of such an address give notFound instead, as SaysSoWhenThereIsNoRecipeAndClosingCancels
    // checks.
    ASSERT_EQ(again->state(), ShareViewController::State::alreadyAdded);
    EXPECT_EQ(again->saveButton()->text(), QStringLiteral("Already added to Nimo"));
    EXPECT_FALSE(again->saveButton()->isEnabled());
    QSignalSpy done(again.get(), &ShareViewController::completed);
    // Called directly, since a click on a disabled button does nothing. With nothing to store
    // there is no delay either, and completed comes within the call.
    again->save();
    EXPECT_EQ(done.count(), 1) << "at once";
    settle();
    // Counted after settle(), so that a second object saved late would be seen too.
    EXPECT_EQ(all<RecipeObject>(*view(), QStringLiteral("RecipeObject")).size(), 1u);
    EXPECT_TRUE(alerts.isEmpty());
}

// The recipe is laid out unseen and fades in afterwards, the loading indicator going as it does.
TEST_F(ShareWindowTest, TheFoundRecipeFadesInAfterItsFirstLayout)
{
    // Built here and not with share(), because the handler below must be connected before the
    // request begins to see the moment of the change.
    ShareViewController window;
    window.show();
    // Opacity is never negative, so -1 means that the found state has not been seen yet.
    double opacityWhenFound = -1;
    bool loadingWhenFound = false;
    QObject::connect(&window, &ShareViewController::stateChanged, &window, [&] {
        // Only the first change to found is recorded; a later signal, with the fade already under
        // way, would overwrite the values.
        if (window.state() != ShareViewController::State::found || opacityWhenFound >= 0)
            return;
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(window.recipeController()->graphicsEffect());
        // A widget without an effect is fully opaque. A recipe shown at once would therefore give
        // 1 and fail the check for 0 below.
        opacityWhenFound = effect ? effect->opacity() : 1;
        loadingWhenFound = window.loading()->isVisible();
    });
    window.beginRequest({ShareItem::link(url("/cake"))});
    ASSERT_TRUE(waitFor(
        [&] {
            driver->runPending();
            return window.state() == ShareViewController::State::found;
        },
        30000));
    EXPECT_EQ(opacityWhenFound, 0) << "the recipe showed at once";
    EXPECT_TRUE(loadingWhenFound) << "the indicator stopped before the recipe came";
    // The effect is removed when the fade ends. The opacity of 0 checked above proves that there
    // was one, so its absence now means that the fade is over and not that it never began.
    EXPECT_TRUE(waitFor([&] {
        driver->runPending();
        return !window.recipeController()->graphicsEffect();
    }));
    EXPECT_TRUE(window.recipeController()->isVisible());
    EXPECT_FALSE(window.loading()->isVisible());
}

// In a window of a small screen a long recipe scrolls: the Add button keeps clear of the scroll
// bar, as the window grows and shrinks.
TEST_F(ShareWindowTest, TheAddButtonKeepsClearOfTheScrollBar)
{
    // Long in every column, whichever the window puts at its right.
    QByteArray steps;
    QByteArray ingredients;
    // Builds the insides of two JSON arrays of 120 strings. The comma goes before every entry but
    // the first, as JSON allows none after the last.
    for (int i = 1; i <= 120; ++i) {
        const QByteArray n = QByteArray::number(i);
        steps += (i > 1 ? ", " : "") + QByteArray(R"("Stir the batter again, slowly and with care, step )") + n + '"';
        ingredients += (i > 1 ? ", " : "") + QByteArray(R"(")") + n + " g of flour from the mill by the river\"";
    }
    server.route("/long", 200, "text/html; charset=utf-8",
                 R"(<html><head><script type="application/ld+json">{"@context": "https://schema.org", "@type": "Recipe",
 "name": "Long Cake", "recipeIngredient": [)" +
                     ingredients + R"(], "recipeInstructions": [)" + steps +
                     "]}</script></head><body><h1>Long Cake</h1></body></html>");
    auto window = share({ShareItem::link(url("/long"))});
    ASSERT_EQ(window->state(), ShareViewController::State::found);
    // The first size comes again at the end, so that a button position left over from the larger
    // window would show.
    for (const QSize screen : {QSize(1024, 600), QSize(1366, 768), QSize(1024, 600)}) {
        SCOPED_TRACE(screen.width());
        window->resize(screen);
        // Lets the layout that follows the resize happen before positions are read.
        QApplication::processEvents();
        // The button and the scroll bars have different parents, so both are mapped to the
        // window's coordinates before they are compared.
        const QRect add(window->saveButton()->mapTo(window.get(), QPoint()), window->saveButton()->rect().size());
        bool scrolls = false;
        for (const QScrollBar* bar : window->recipeController()->findChildren<QScrollBar*>()) {
            if (bar->orientation() != Qt::Vertical || !bar->isVisible())
                continue;
            const QRect shown(bar->mapTo(window.get(), QPoint()), bar->size());
            // A bar counts when it ends within about 20 pixels of the window's right edge: in a
            // window 1024 wide, its right side must be at 1004 or beyond. One such bar is enough;
            // without one, the check for overlap would pass without having tested anything.
            scrolls |= shown.right() >= window->width() - 20;
            EXPECT_FALSE(shown.intersects(add)) << "the button covers the scroll bar at " << shown.x();
        }
        EXPECT_TRUE(scrolls) << "the recipe does not scroll: nothing is tried";
        EXPECT_TRUE(window->rect().contains(add));
    }
}

// A failed save must leave the window as it was before the click, with the reason shown, so that a
// second click in the same window can succeed.
TEST_F(ShareWindowTest, AFailedSaveIsShownAndCanBeTriedAgain)
{
    auto window = share({ShareItem::link(url("/cake"))});
    ASSERT_EQ(window->state(), ShareViewController::State::found);
    // Set only after the recipe was found. The saving is shared by all recipes and stays in force
    // until it is replaced further down.
    pantry::Recipe::setSaving(std::make_shared<FullDisk>());
    QSignalSpy completed(window.get(), &ShareViewController::completed);
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    // Longer than the 1.1 that is enough after a good save, so a count of 0 means that completed
    // does not come, not that it is still due.
    driver->advance(2);
    EXPECT_EQ(completed.count(), 0) << "never completed as if it had worked";
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("The recipe was not added to Nimo."));
    EXPECT_EQ(alerts[0].message, QStringLiteral("The disk is full."));
    EXPECT_EQ(window->state(), ShareViewController::State::found);
    EXPECT_TRUE(window->saveButton()->isEnabled());
    EXPECT_EQ(window->saveButton()->text(), QStringLiteral("Add to Nimo"));

    // Puts working persistence back; the retry then goes through the same window and the same
    // recipe.
    RecipePersistence::install();
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    settle();
    driver->advance(1.1);
    EXPECT_EQ(completed.count(), 1);
    const auto id = window->recipeController()->recipe()->id();
    EXPECT_TRUE(id && RecipeObject::find(*id));
}

TEST_F(ShareWindowTest, SaysSoWhenThereIsNoRecipeAndClosingCancels)
{
    // Each case must end in the same text, with no save button at all, and closing must cancel
    // exactly once. The reason is added to every check, since the cases share their lines.
    const struct {
        QList<ShareItem> items;
        const char* why;
    } cases[] = {
        {{ShareItem::link(url("/empty"))}, "a page without a recipe"},
        {{ShareItem::page(QStringLiteral(" \n "), url("/cake")), ShareItem::link(url("/cake"))},
         "a blank page wins over the link"},
        {{}, "nothing shared"},
        {{ShareItem::plainText(QStringLiteral("so good: ") + url("/cake"))}, "a plain http address after words"},
    };
    for (const auto& c : cases) {
        auto window = share(c.items);
        EXPECT_EQ(window->state(), ShareViewController::State::notFound) << c.why;
        EXPECT_EQ(window->label()->text(), QStringLiteral("No recipe found on this page.")) << c.why;
        EXPECT_TRUE(window->label()->isVisible() && !window->loading()->isVisible()) << c.why;
        EXPECT_FALSE(window->saveButton()) << c.why;
        QSignalSpy cancelled(window.get(), &ShareViewController::cancelled);
        QTest::mouseClick(window->closeButton(), Qt::LeftButton);
        EXPECT_EQ(cancelled.count(), 1) << c.why;
    }
    // The second and fourth cases name /cake, yet neither may fetch it: a handed page counts even
    // when it is blank, and the address after words is not picked out. The server is new for this
    // test, so the count starts at 0.
    EXPECT_EQ(server.requestCount("/cake"), 0);
}

// The text without a recipe stands whole under its symbol in the tint, in rounded small capitals
// in the text colour, in a wide window and a narrow one.
TEST_F(ShareWindowTest, TheTextWithoutARecipeIsTheTintedSymbolOverSmallCapitals)
{
    auto window = share({ShareItem::link(url("/empty"))});
    ASSERT_EQ(window->state(), ShareViewController::State::notFound);
    NotFoundView* shown = window->label();
    QLabel* text = shown->textLabel();
    EXPECT_NE(text->font().capitalization(), QFont::MixedCase) << "not in small capitals";
    EXPECT_EQ(text->font().weight(), QFont::DemiBold);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), pantry::Color::text().resolved(text));
    for (const QSize size : {QSize(900, 700), QSize(320, 480)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // The new size must have reached both the window and the view inside it, or the
        // measurements below would be those of the old layout.
        ASSERT_TRUE(waitFor([&] { return window->size() == size && shown->size() == size; }));
        QApplication::processEvents();
        EXPECT_TRUE(waitFor([&] { return !shown->graphicsEffect(); })) << "it is still fading in";
        // heightForWidth() gives the height the text needs when wrapped to its present width; a
        // lower label would cut off lines.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the text is cut";
        EXPECT_TRUE(shown->rect().contains(text->geometry()));
        const QImage symbol = shown->symbolLabel()->grab().toImage();
        const QColor tint = pantry::Color::applicationTint().resolved(shown);
        // One pixel near the tint is enough, as the edges of a symbol blend with what lies behind
        // them. The differences of the three channels are added up and must stay below 24:
        // differences of 5, 4 and 6 make 15 and pass, while 10, 10 and 10 make 30 and do not.
        bool tinted = false;
        for (int y = 0; y < symbol.height() && !tinted; ++y)
            for (int x = 0; x < symbol.width() && !tinted; ++x) {
                const QColor pixel = symbol.pixelColor(x, y);
                tinted = std::abs(pixel.red() - tint.red()) + std::abs(pixel.green() - tint.green()) +
                             std::abs(pixel.blue() - tint.blue()) <
                         24;
            }
        EXPECT_TRUE(tinted) << "the symbol is not in the tint";
        EXPECT_LT(shown->symbolLabel()->geometry().bottom(), text->geometry().top());
    }
}

TEST_F(ShareWindowTest, AHandedPageIsReadAsItIsWithoutItsScriptsOrResources)
{
    // Empties the request log, so that whatever is in it at the end was caused by this share.
    server.clearLog();
    // Each added element would cause a request of its own if the page were loaded as in a browser:
    // a script file, a call from a script, a style sheet and a frame.
    const QByteArray page = cakePage("<script src=\"/app.js\"></script><script>fetch('/beacon');</script>"
                                     "<link rel=stylesheet href=\"style.css\"><iframe src=\"/frame\"></iframe>");
    // The later of two pages counts.
    auto window = share({ShareItem::page(QStringLiteral("<p>old</p>"), url("/old")),
                         ShareItem::page(QString::fromUtf8(page), url("/shared/cake"))});
    ASSERT_EQ(window->state(), ShareViewController::State::found);
    EXPECT_EQ(window->recipeController()->recipe()->title(), QStringLiteral("Lemon Cake"));
    // Gives a stray request the chance to reach the server before the log is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty())
        << "not even the page is downloaded again: " << server.requests().value(0).path.toStdString();
}

// On a small screen the window fits the screen as the program's own window does, its frame
// included; each screen is a child program's.
TEST(ShareWindowOnASmallScreen, fitsTheScreen)
{
    constexpr char screenVariable[] = "NIMO_SHARE_WINDOW_SCREEN";
    // Without the variable this is the parent, which only starts the children, one for each scale,
    // and leaves the checks to them. The filter names this same test, so a child that lacked the
    // variable would start children in turn.
    if (qEnvironmentVariableIsEmpty(screenVariable)) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(scale);
            runOnScreens({{QStringLiteral("Screen"), QRect(0, 0, 1024, 600)}}, scale,
                         QStringLiteral("ShareWindowOnASmallScreen.*"), screenVariable, QString::number(scale));
        }
        return;
    }
    ShareViewController window;
    window.show();
    // The frame's size is known only once the window is really on the screen, so the geometry is
    // read after that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect area = window.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << "at " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on " << area.width() << "x"
        << area.height();
}

/*
 * Drives the cook mode window, its timer sheet and its timer list with real clicks, keys and
 * resizes, and checks what they show and which timers result. The fixture puts its own timer
 * manager and a recording alert presenter in the shared places where the widgets look for them,
 * and moves time by hand through a driver. A test usually shows the window, cooks the soup, lets
 * the layout settle and only then reads positions, since these change with each scroll or resize.
 * One test runs this program again under a Wayland compositor; the last ones cover when the screen
 * is kept awake.
 */
#include "app/cooking/CookViewController.h"
#include "app/cooking/CookingController.h"
#include "app/cooking/ScreenLock.h"
#include "app/cooking/TimerList.h"
#include "app/cooking/TimerListViewController.h"
#include "app/cooking/TimerViewController.h"
#include "app/shell/AppServices.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Button.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "framework/ui/ScrollView.h"
#include "platform/bundle/Bundle.h"
#include "platform/idle/IdleTimer.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Popover.h"
#include "tests/app/cooking/timers/TimersFixture.h"
#include "tests/support/FakeStores.h"
#include "tests/support/HeadlessWayland.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

using namespace nimo;

namespace {

// Either value may be nullopt, which the fake store then reports as missing; recipes without an id
// share one page.
std::shared_ptr<pantry::Recipe> cookRecipe(std::optional<QString> id, std::optional<QString> title)
{
    auto store = std::make_shared<test::FakeStore>();
    store->idValue = std::move(id);
    store->titleValue = std::move(title);
    return std::make_shared<pantry::Recipe>(store, false);
}

// Three steps with an empty paragraph between the first two. The cooking time in the middle one
// turns into the link timer:300, as 5 * 60 = 300, and that is what the link tests look for.
const QString soupSteps = QStringLiteral("Chop the onions.\n\nBoil them for 5 minutes.\nServe hot.");
// One group title and three ingredient lines, so the overlays are numbered 0 to 2 and number 1 is
// the water.
const QString soupIngredients = QStringLiteral("# Soup\n2 onions\n1 l water\nsalt");

// Stands in for the alert windows: it keeps what would have been shown and answers at once with 0,
// so whatever waits for an answer goes on without a click.
struct RecordedAlerts final : platform::AlertPresenter {
    void present(const platform::AlertSpec& alert, QWidget*, Answer answer) override
    {
        shown.append(alert);
        if (answer)
            answer(0);
    }
    QList<platform::AlertSpec> shown;
};

class CookScreensTest : public test::TimersFixture {
protected:
    // The base comes first because shareManager needs its manager. Animations are off so that
    // veils and scrolling reach their end values within settleLayout; a test that looks at the
    // animation itself turns them on for a while.
    void SetUp() override
    {
        TimersFixture::SetUp();
        platform::Animator::setAnimationsEnabled(false);
        shareManager();
        auto owned = std::make_unique<RecordedAlerts>();
        // The presenter takes ownership just below, so this plain pointer is good only until
        // another presenter replaces the recorder.
        shownAlerts = owned.get();
        platform::AlertPresenter::replaceShared(std::move(owned));
    }

    // The shared places are emptied before the base takes down its state, because the shared
    // manager pointer does not keep the manager alive.
    void TearDown() override
    {
        platform::AlertPresenter::replaceShared(nullptr);
        TimerManager::setShared(nullptr);
        TimersFixture::TearDown();
    }

    // The widgets reach the timers through the program's manager.
    void shareManager()
    {
        // The deleter does nothing because the fixture already owns the manager; an ordinary
        // shared pointer would delete it a second time.
        TimerManager::setShared(std::shared_ptr<TimerManager>(manager.get(), [](TimerManager*) {}));
    }

    // The shared pointer is let go before the old manager ends and set again from the new one.
    // Anything a test built on the old manager must not be used after this call, so the screens
    // that need it are made afterwards.
    void restartProgram()
    {
        TimerManager::setShared(nullptr);
        quitProgram();
        startProgram();
        shareManager();
    }

    // The assertion for the exposed window ends only this helper, not the calling test, which goes
    // on with its own checks.
    void showCookMode(int width = 1200, int height = 800)
    {
        cookMode.resize(width, height);
        cookMode.show();
        cookMode.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cookMode));
        settleLayout();
    }

    // Qt events and the driver's pending work can each give rise to more of the other, a resize to
    // a layout or a layout to a scroll, so the two take turns three times.
    void settleLayout()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            driver.runPending();
        }
    }

    void cookSoup()
    {
        cookMode.cook(cookRecipe(QStringLiteral("soup"), QStringLiteral("Soup")), soupIngredients, soupSteps);
    }

    QStringList segmentTitles() const
    {
        QStringList titles;
        for (const auto* button : cookMode.cookingsSelector()->buttons())
            titles << button->text();
        return titles;
    }

    // Gives null in three cases: nothing is presented, what is presented is no popover, or its
    // content is another screen. Comparing with null therefore also tells the timer list from the
    // new timer sheet.
    template<class Screen> Screen* presentedScreen() const
    {
        auto* popover = qobject_cast<platform::Popover*>(cookMode.presented());
        return popover ? qobject_cast<Screen*>(popover->content()) : nullptr;
    }

    // A point of a link in the steps' text, in the text view's viewport.
    static std::optional<QPoint> linkPoint(pantry::TextView* view, const QString& link)
    {
        // Tries points on a grid, 4 pixels apart downwards and 6 across, and returns the topmost
        // hit. Only the visible part is searched and the point is good only for the present scroll
        // position, so it has to be looked up again after scrolling.
        for (int y = 0; y < view->viewport()->height(); y += 4)
            for (int x = 0; x < view->viewport()->width(); x += 6)
                if (view->link(QPointF(x, y)) == link)
                    return QPoint(x, y);
        return std::nullopt;
    }

    QList<platform::NotificationRequest> pendingRequests()
    {
        // The optional tells an answer that has not come yet from an answer with no requests in
        // it. If none comes, the expectation fails and the caller gets an empty list.
        std::optional<QList<platform::NotificationRequest>> pending;
        center->getPendingNotificationRequests([&](auto requests) { pending = requests; });
        EXPECT_TRUE(settle([&] { return pending.has_value(); }));
        return pending.value_or(QList<platform::NotificationRequest>{});
    }

    // One window serves the whole test, so cookings last from one show to the next until the
    // window is closed.
    CookingController cookMode;
    RecordedAlerts* shownAlerts = nullptr;
};

// Pages go by recipe id. Five cookings open three pages, for soup, bread and the missing id, and a
// repeated one only brings its page to the front.
TEST_F(CookScreensTest, OneRecipeIsOnePageAndClosingEndsThemAll)
{
    showCookMode();
    cookSoup();
    cookMode.cook(cookRecipe(QStringLiteral("bread"), QStringLiteral("Bread")), QString(), QStringLiteral("Bake."));
    cookMode.cook(cookRecipe(std::nullopt, std::nullopt), QString(), QStringLiteral("Stir."));
    // Open again: the page shows, its texts stay; two recipes without an id are one cooking.
    cookMode.cook(cookRecipe(QStringLiteral("soup"), QStringLiteral("Soup")), QString(), QStringLiteral("Other."));
    cookMode.cook(cookRecipe(std::nullopt, QStringLiteral("Tea")), QString(), QStringLiteral("Steep."));

    ASSERT_EQ(cookMode.cookings().size(), 3);
    // The third title stays empty although Tea was cooked last: that recipe has no id either, so
    // it landed on the page made for the untitled one.
    EXPECT_EQ(segmentTitles(), (QStringList{QStringLiteral("Soup"), QStringLiteral("Bread"), QString()}));
    EXPECT_EQ(cookMode.selectedCooking(), cookMode.cookings()[2]);
    EXPECT_EQ(cookMode.cookingsSelector()->selectedIndex(), 2);

    cookMode.cook(cookRecipe(QStringLiteral("soup"), QStringLiteral("Soup")), QString(), QStringLiteral("Other."));
    EXPECT_EQ(cookMode.selectedCooking(), cookMode.cookings()[0]);
    EXPECT_EQ(cookMode.selectedCooking()->page().instructionsText(), soupSteps);
    for (const auto* page : cookMode.cookings())
        EXPECT_EQ(page->isVisible(), page == cookMode.selectedCooking());

    QTest::mouseClick(cookMode.cookingsSelector()->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(cookMode.selectedCooking(), cookMode.cookings()[1]);

    // Closing ends the cookings as well as hiding the window, so the next show starts with the
    // bread page alone.
    QTest::mouseClick(cookMode.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(cookMode.isVisible());
    EXPECT_TRUE(cookMode.cookings().isEmpty());
    EXPECT_TRUE(segmentTitles().isEmpty());

    showCookMode();
    cookMode.cook(cookRecipe(QStringLiteral("bread"), QStringLiteral("Bread")), QString(), QStringLiteral("Bake."));
    EXPECT_EQ(segmentTitles(), QStringList{QStringLiteral("Bread")});
}

// The steps are 0 to 2 and a key or click beyond either end changes nothing. The veil over the
// current step has alpha 0, the others 0.8.
TEST_F(CookScreensTest, KeysAndClicksStepThroughTheStepsWithinBounds)
{
    showCookMode();
    cookSoup();
    settleLayout();
    CookViewController* page = cookMode.selectedCooking();
    ASSERT_EQ(page->instructionCount(), 3) << "the empty paragraph is not a step";
    ASSERT_EQ(page->instructionOverlays().size(), 3);
    EXPECT_EQ(page->currentInstruction(), 0);
    EXPECT_EQ(page->instructionOverlays()[0]->alpha(), 0);
    EXPECT_EQ(page->instructionOverlays()[1]->alpha(), 0.8);

    // The step coming to the middle comes out from behind its veil, as the one leaving goes
    // behind it, rather than at once.
    platform::Animator::setAnimationsEnabled(true);
    // Waits for the exact end value, because the alpha passes through values in between while the
    // animation runs.
    const auto veiled = [&](int step, double alpha) {
        return settle([&] { return page->instructionOverlays()[step]->alpha() == alpha; });
    };
    QScrollBar* bar = page->instructionsColumn()->verticalScrollBar();
    const int from = bar->value();
    // Scrolling by the distance between the centres of the first two steps puts the second where
    // the first was, so it becomes the current one.
    bar->setValue(from + page->instructionOverlays()[1]->geometry().center().y() -
                  page->instructionOverlays()[0]->geometry().center().y());
    // The current step changes with the scroll itself, while its veil has hardly begun to fade
    // from 0.8.
    ASSERT_EQ(page->currentInstruction(), 1);
    EXPECT_GT(page->instructionOverlays()[1]->alpha(), 0.7) << "the veil went at once";
    EXPECT_TRUE(veiled(1, 0));
    EXPECT_TRUE(veiled(0, 0.8));
    bar->setValue(from);
    ASSERT_EQ(page->currentInstruction(), 0);
    EXPECT_TRUE(veiled(0, 0));
    EXPECT_TRUE(veiled(1, 0.8));
    // The checks below read the alpha right after settleLayout, which would catch an animation
    // midway.
    platform::Animator::setAnimationsEnabled(false);

    // Each row goes on from the one before. Space leads from 0 to 1 and Down to 2, where Right
    // finds no further step; Up and Left lead back to 0, where Shift+Space finds none before it.
    const std::pair<QKeyCombination, int> keys[] = {
        {Qt::Key_Space, 1}, {Qt::Key_Down, 2}, {Qt::Key_Right, 2},
        {Qt::Key_Up, 1},    {Qt::Key_Left, 0}, {QKeyCombination(Qt::ShiftModifier, Qt::Key_Space), 0},
    };
    for (const auto& [key, step] : keys) {
        QTest::keyClick(&cookMode, key.key(), key.keyboardModifiers());
        settleLayout();
        EXPECT_EQ(page->currentInstruction(), step) << QKeySequence(key).toString().toStdString();
        EXPECT_EQ(page->instructionOverlays()[step]->alpha(), 0);
    }

    // The lower half goes on, the upper half back.
    QWidget* steps = page->instructions()->viewport();
    // The points are 20 pixels from the foot and the head of the page, mapped into the viewport
    // that takes the click, as the halves are those of the visible page and not of the scrolled
    // text.
    QTest::mouseClick(steps, Qt::LeftButton, {}, steps->mapFrom(page, QPoint(20, page->height() - 20)));
    settleLayout();
    EXPECT_EQ(page->currentInstruction(), 1);
    QTest::mouseClick(steps, Qt::LeftButton, {}, steps->mapFrom(page, QPoint(20, 20)));
    settleLayout();
    EXPECT_EQ(page->currentInstruction(), 0);

    // With a popover open the keys belong to it.
    cookMode.open(QStringLiteral("timer:60"));
    ASSERT_NE(cookMode.presented(), nullptr);
    QTest::keyClick(&cookMode, Qt::Key_Space);
    EXPECT_EQ(page->currentInstruction(), 0);
}

// After the page changes size (other fonts, other line breaks) every veil still lies over its
// own step, and the last step, once current, clears the page selector.
TEST_F(CookScreensTest, VeilsFollowTheStepsWhenThePageIsLaidOutAnew)
{
    // Cooking before the window shows and then resizing it makes the page lay itself out more than
    // once, so veils left at earlier places would be found here.
    cookSoup();
    showCookMode(1200, 800);
    cookMode.resize(900, 700);
    settleLayout();
    CookViewController* page = cookMode.selectedCooking();
    ASSERT_EQ(page->instructionOverlays().size(), 3);
    const auto& ranges = page->page().instructionParagraphRanges();
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        // The text's rectangle is computed afresh from the paragraph range. A veil may reach
        // beyond its step above and below but must not leave a part of it bare.
        const QRectF step =
            CookViewControllerBase::paragraphRect(page->instructions(), ranges[i], page->instructionsColumn());
        const QRect veil = page->instructionOverlays()[i]->geometry();
        EXPECT_LE(veil.top(), step.top()) << "step " << i;
        EXPECT_GE(veil.bottom(), step.bottom()) << "step " << i;
    }

    page->scrollToInstruction(2);
    settleLayout();
    ASSERT_EQ(page->currentInstruction(), 2);
    const QRect lastStep = page->instructionOverlays()[2]->geometry();
    // A widget's geometry is in its parent's coordinates, so the corner is mapped from the parent
    // to the window before it is compared with the selector.
    const QPoint bottom = page->instructionOverlays()[2]->parentWidget()->mapTo(&cookMode, lastStep.bottomLeft());
    EXPECT_LT(bottom.y(), cookMode.cookingsSelector()->geometry().top());
}

TEST_F(CookScreensTest, NarrowCookModeShowsStepsAndIngredientsAsTwoPages)
{
    // The two widths lie on either side of the limit, and narrowWidth itself still counts as
    // narrow.
    for (const int width : {CookingController::narrowWidth, CookingController::narrowWidth + 1}) {
        SCOPED_TRACE(width);
        showCookMode(width, 700);
        cookSoup();
        settleLayout();
        const bool narrow = width <= CookingController::narrowWidth;
        // Side by side, the steps take 0.618 of the width, rounded: a window 1000 wide would give
        // them 618. In the narrow layout they have all of it.
        const int guide = narrow ? width : qRound(width * 0.618);
        EXPECT_EQ(cookMode.instructionsGuideWidth(), guide);
        const QRect selector = cookMode.cookingsSelector()->geometry();
        // The selector is centred over the steps, not over the window; one pixel of play allows
        // for halving odd widths.
        EXPECT_NEAR(selector.center().x(), guide / 2, 1);
        EXPECT_LE(selector.width(), guide - 44);
        // QRect::right() is the last pixel inside, one less than the edge, hence the added 1. The
        // button ends 11 pixels before the steps do.
        EXPECT_EQ(cookMode.timerButton()->geometry().right() + 1, guide - 11);

        CookViewController* page = cookMode.selectedCooking();
        EXPECT_EQ(page->isNarrow(), narrow);
        EXPECT_EQ(page->handle()->isVisible(), narrow);
        const int stepsWidth = page->instructionsColumn()->width();
        EXPECT_NEAR(stepsWidth, narrow ? width : qRound(width * 0.618), 1);
        if (narrow) {
            EXPECT_EQ(page->handle()->imageName(), QStringLiteral("chevron.compact.right"));
            QTest::mouseClick(page->handle(), Qt::LeftButton);
            settleLayout();
            EXPECT_EQ(page->shownPage(), 1);
            EXPECT_EQ(page->handle()->imageName(), QStringLiteral("chevron.compact.left"));
            EXPECT_EQ(page->handle()->mapTo(page, QPoint(0, 0)).x(), 6) << "kept inside the left edge";
            QTest::mouseClick(page->handle(), Qt::LeftButton);
            settleLayout();
            EXPECT_EQ(page->shownPage(), 0);

            // Dragged across with the mouse, and swiped back on a touchpad; the drag's click
            // moves no step.
            const int step = page->currentInstruction();
            QWidget* steps = page->instructions()->viewport();
            // The drag begins three quarters across and goes left by half the width with 5 pixels
            // of drift, which brings in the ingredients from the right.
            const QPoint from(steps->width() * 3 / 4, steps->height() / 4);
            QTest::mousePress(steps, Qt::LeftButton, {}, from);
            QTest::mouseMove(steps, from - QPoint(30, 0));
            QTest::mouseMove(steps, from - QPoint(steps->width() / 2, 5));
            QTest::mouseRelease(steps, Qt::LeftButton, {}, from - QPoint(steps->width() / 2, 5));
            settleLayout();
            EXPECT_EQ(page->shownPage(), 1);
            EXPECT_EQ(page->currentInstruction(), step);
            QWidget* ingredients = page->ingredients()->viewport();
            const QPointF at(ingredients->width() / 2, ingredients->height() / 2);
            // A horizontal pixel delta with a scroll phase is how a touchpad swipe arrives. The
            // positive 90 moves the content to the right and so returns to the steps.
            QWheelEvent swipe(at, ingredients->mapToGlobal(at), QPoint(90, 0), QPoint(90, 0), Qt::NoButton,
                              Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(ingredients, &swipe);
            settleLayout();
            EXPECT_EQ(page->shownPage(), 0);
        }
        // Closing drops the page, so the next width starts with a new one on its first page.
        cookMode.close();
    }
}

// A narrow cook mode that is resized keeps the page it shows; once both columns have shown side
// by side, the pages come back with the steps, and the handle points on to the ingredients.
TEST_F(CookScreensTest, TheHandlePointsToThePageItLeadsToAcrossResizes)
{
    const int narrow = CookingController::narrowWidth;
    showCookMode(narrow, 700);
    cookSoup();
    settleLayout();
    CookViewController* page = cookMode.selectedCooking();
    QTest::mouseClick(page->handle(), Qt::LeftButton);
    settleLayout();
    ASSERT_EQ(page->shownPage(), 1);
    // The rows run in order on the same page, each starting from what the last one left. Page 1
    // survives the first resize, is lost when both columns show, and does not come back by itself
    // afterwards. A null chevron stands for a hidden handle.
    const struct {
        int width;
        int shownPage;
        const char* chevron;
    } steps[] = {
        {narrow - 100, 1, "chevron.compact.left"},
        {narrow + 1, 0, nullptr},
        {narrow, 0, "chevron.compact.right"},
        {narrow - 100, 0, "chevron.compact.right"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        cookMode.resize(step.width, 700);
        settleLayout();
        EXPECT_EQ(page->shownPage(), step.shownPage);
        EXPECT_EQ(page->handle()->isVisible(), step.chevron != nullptr);
        if (!step.chevron)
            continue;
        EXPECT_EQ(page->handle()->imageName(), QString::fromLatin1(step.chevron));
        const int handleLeft = page->handle()->mapTo(page, QPoint(0, 0)).x();
        // On the ingredients the handle sits 6 pixels from the left edge, on the steps 6 from the
        // right, so it is on the side its chevron leads to.
        if (step.shownPage == 1)
            EXPECT_EQ(handleLeft, 6) << "kept inside the left edge";
        else
            EXPECT_NEAR(handleLeft + page->handle()->width(), page->width() - 6, 1) << "at the right edge of the steps";
    }
    // The picture alone does not prove where the handle leads, so one click after all the resizes
    // must reach the ingredients.
    QTest::mouseClick(page->handle(), Qt::LeftButton);
    settleLayout();
    EXPECT_EQ(page->shownPage(), 1);
    EXPECT_EQ(page->handle()->imageName(), QStringLiteral("chevron.compact.left"));
}

TEST_F(CookScreensTest, IngredientLinesTickAndUntickAndGroupTitlesHaveNone)
{
    showCookMode();
    cookSoup();
    settleLayout();
    CookViewController* page = cookMode.selectedCooking();
    // The text has four lines, and the title gets no overlay.
    ASSERT_EQ(page->ingredientOverlays().size(), 3);
    const QWidget* line = page->ingredientOverlays()[1];
    // There are 40 pixels of margin on each side, which makes the width 80 less than the column's.
    EXPECT_EQ(line->geometry().left(), 40);
    EXPECT_EQ(line->width(), page->ingredientsColumn()->width() - 80);

    QWidget* text = page->ingredients()->viewport();
    // The overlay's geometry belongs to its parent, so its centre is mapped from there into the
    // text's viewport. The first click goes to the text and the second to the overlay itself:
    // either one toggles the line.
    const QPoint inText = text->mapFrom(line->parentWidget(), line->geometry().center());
    QTest::mouseClick(text, Qt::LeftButton, {}, inText);
    EXPECT_TRUE(page->isTicked(1));
    EXPECT_FALSE(page->isTicked(0));
    QTest::mouseClick(const_cast<QWidget*>(line), Qt::LeftButton, {}, line->rect().center());
    EXPECT_FALSE(page->isTicked(1));
}

TEST_F(CookScreensTest, LinksOpenTheNewTimerSheetOnlyFromTheCurrentStep)
{
    showCookMode();
    cookSoup();
    settleLayout();
    CookViewController* page = cookMode.selectedCooking();
    // The first step is current here, yet the link in the second is already on the screen, so a
    // click on it can be tried.
    const auto link = linkPoint(page->instructions(), QStringLiteral("timer:300"));
    ASSERT_TRUE(link) << "the cooking time is a link";

    QTest::mouseClick(page->instructions()->viewport(), Qt::LeftButton, {}, *link);
    EXPECT_EQ(cookMode.presented(), nullptr) << "the step is not the current one";

    page->scrollToInstruction(1);
    settleLayout();
    // Scrolling has moved the text, so the earlier point no longer lies on the link.
    const auto current = linkPoint(page->instructions(), QStringLiteral("timer:300"));
    ASSERT_TRUE(current);
    QTest::mouseClick(page->instructions()->viewport(), Qt::LeftButton, {}, *current);
    auto* sheet = presentedScreen<TimerViewController>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sheet().selected(), (TimerSheet::Wheels{0, 5, 0}));
    EXPECT_EQ(page->currentInstruction(), 1) << "a link click is not a step click";

    // Malformed cooking times do nothing.
    cookMode.presented()->close();
    // The sheet had to be closed first: only with nothing presented does null afterwards mean that
    // the link opened nothing.
    for (const char* bad : {"timer:1:2", "timer:", "timer:abc", "timer:-5"}) {
        cookMode.open(QString::fromLatin1(bad));
        EXPECT_EQ(cookMode.presented(), nullptr) << bad;
    }
}

TEST_F(CookScreensTest, TheSheetPresetsItsWheelsWithinTheirRangeAndEnablesStart)
{
    // Values outside 0 to 359999 are held at the nearest end, so -5 behaves like 0 and leaves
    // start disabled, while 400000 gives 99:59:59.
    const std::tuple<qint64, TimerSheet::Wheels, bool> cases[] = {
        {90, {0, 1, 30}, true},
        {0, {0, 0, 0}, false},
        {-5, {0, 0, 0}, false},
        {400000, {99, 59, 59}, true},
    };
    for (const auto& [seconds, wheels, enabled] : cases) {
        TimerViewController sheet(seconds, QStringLiteral("Soup"));
        // Builds the wheels and buttons without showing the sheet; they are read only after this
        // call.
        sheet.loadViewIfNeeded();
        EXPECT_EQ(sheet.wheel(0)->value(), wheels.hours) << seconds;
        EXPECT_EQ(sheet.wheel(1)->value(), wheels.minutes) << seconds;
        EXPECT_EQ(sheet.wheel(2)->value(), wheels.seconds) << seconds;
        EXPECT_EQ(sheet.okButton()->isEnabled(), enabled) << seconds;
    }
    TimerViewController sheet(0, QStringLiteral("Soup"));
    sheet.loadViewIfNeeded();
    // Start follows the wheels as they turn, not only the preset: five seconds are enough to
    // enable it.
    sheet.wheel(2)->setValue(5);
    EXPECT_TRUE(sheet.okButton()->isEnabled());

    // Name and start are three title-3 sizes high; the start button spans the whole sheet.
    sheet.resize(sheet.sizeHint());
    sheet.show();
    settleLayout();
    const int tall = 3 * pantry::Font::preferredFont(pantry::TextStyle::title3).pixelSize();
    EXPECT_EQ(sheet.textField()->height(), tall);
    EXPECT_EQ(sheet.okButton()->height(), tall);
    EXPECT_EQ(sheet.okButton()->geometry().left(), 0);
    EXPECT_EQ(sheet.okButton()->width(), sheet.width());
    EXPECT_GT(sheet.textField()->geometry().left(), 0) << "the name keeps inside the margins";
}

TEST_F(CookScreensTest, StartingNamesTheTimerOnceAndABlankNameIsTheRecipes)
{
    const std::pair<QString, QString> names[] = {
        {QString(), QStringLiteral("Soup")},
        {QStringLiteral("   "), QStringLiteral("Soup")},
        {QStringLiteral(" Eggs "), QStringLiteral(" Eggs ")},
    };
    QStringList started;
    for (const auto& [typed, expected] : names) {
        // Each sheet is made on the heap and watched through a QPointer, as closing may only hide
        // it or delete it too. Both count as closed, and deleting a null pointer afterwards does
        // nothing.
        auto* sheet = new TimerViewController(60, QStringLiteral("Soup"));
        sheet->show();
        sheet->textField()->setText(typed);
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        // The first click disables the button, so the second one finds nothing to press and adds
        // no second timer.
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        EXPECT_FALSE(sheet->okButton()->isEnabled());
        QPointer<TimerViewController> watched(sheet);
        EXPECT_TRUE(settle([&] { return !watched || !watched->isVisible(); })) << "the sheet closes after a start";
        delete watched.data();
        started << expected;
    }
    drain(*center);
    QStringList titles;
    for (const auto& request : pendingRequests())
        titles << request.content.title;
    // Both lists are sorted because the order of the requests does not matter here. Duplicates
    // stay in: Soup must appear twice and the name with its spaces once, so a doubled or lost
    // timer would show.
    titles.sort();
    started.sort();
    EXPECT_EQ(titles, started) << "one timer per sheet";
}

TEST_F(CookScreensTest, ATimerThatCannotStartIsExplainedAndNothingRuns)
{
    // Without the fixture's server no notification service answers, which makes the start fail.
    server.reset();
    QWidget cookWindow;
    cookWindow.show();
    auto* sheet = new TimerViewController(60, QStringLiteral("Soup"), &cookWindow);
    sheet->show();
    QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
    // The failure is reported only after the click has returned, so the test waits for the
    // recorded alert.
    ASSERT_TRUE(settle([&] { return !shownAlerts->shown.isEmpty(); }));
    EXPECT_EQ(shownAlerts->shown[0].title, pantry::localized::text(QStringLiteral("timer.NotStarted")));
    // It names the cause, no service answering, and what to install, in every language: there
    // is no permission to give on a desktop.
    const QString said = shownAlerts->shown[0].message;
    for (const char* daemon : {"dunst", "xfce4-notifyd", "notification-daemon"})
        EXPECT_TRUE(said.contains(QLatin1String(daemon))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("notification service"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Allow"))) << said.toStdString();
    const platform::Bundle& bundle = platform::Bundle::main();
    // With no string tables loaded the loop below could run over nothing and pass; asking for
    // German first rules that out.
    ASSERT_TRUE(bundle.languages().contains(QStringLiteral("de"))) << "the program's string tables are not loaded";
    for (const QString& language : bundle.languages()) {
        const QString text =
            bundle.localizedString(QStringLiteral("timer.NoNotificationService"), QString(), {}, language);
        for (const char* daemon : {"dunst", "xfce4-notifyd", "notification-daemon"})
            EXPECT_TRUE(text.contains(QLatin1String(daemon))) << language.toStdString() << ": " << text.toStdString();
    }
    EXPECT_TRUE(pendingRequests().isEmpty());
    EXPECT_TRUE(manager->activeTimers().isEmpty());
    delete sheet;
}

// The cook starts a timer from a step, quits, starts the program again: the timer is still in
// the list, rings when due, and its alarm stops when the alert is confirmed.
TEST_F(CookScreensTest, ATimerStartedFromAStepOutlivesTheProgramAndRings)
{
    showCookMode();
    cookSoup();
    settleLayout();
    CookViewController* page = cookMode.selectedCooking();
    page->scrollToInstruction(1);
    settleLayout();
    const auto link = linkPoint(page->instructions(), QStringLiteral("timer:300"));
    ASSERT_TRUE(link);
    QTest::mouseClick(page->instructions()->viewport(), Qt::LeftButton, {}, *link);
    auto* sheet = presentedScreen<TimerViewController>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return cookMode.presented() == nullptr; }));
    ASSERT_EQ(pendingRequests().size(), 1);

    cookMode.close();
    restartProgram();

    // The list is built on the manager that restartProgram made, so the timer can only have come
    // from what outlived the old one.
    TimerListViewController list(manager.get(), cookingTimers.get());
    bool loaded = false;
    list.loadItems([&] { loaded = true; });
    ASSERT_TRUE(settle([&] { return loaded; }));
    list.resize(list.sizeHint());
    list.show();
    settleLayout();
    TimerList& rows = list.model();
    // Row 0 is the row for adding a timer, so one timer makes two rows.
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_TRUE(rows.index(0).data(TimerList::IsAddRowRole).toBool());
    EXPECT_EQ(rows.index(1).data(TimerList::TitleRole).toString(), QStringLiteral("Soup"));
    EXPECT_EQ(rows.index(1).data(TimerList::DurationRole).toString(), QStringLiteral("5m"));
    EXPECT_EQ(list.sizeHint().height(), list.listView()->sizeHintForRow(0) + list.listView()->sizeHintForRow(1) + 4);

    // Moves the driver's clock by the timer's full 300 seconds, without waiting that long.
    driver.advance(300);
    drain(*center);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].alert.message, QStringLiteral("Soup"));
    EXPECT_TRUE(soundLog.playing);
    alerts[0].confirm();
    // The alarm ends only when time goes on after the confirmation, so the clock needs this small
    // push before the sound is checked.
    driver.advance(0.1);
    EXPECT_FALSE(soundLog.playing);
}

TEST_F(CookScreensTest, CancellingInTheListEndsTheTimerAndAddOpensTheSheet)
{
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 600).ok());
    ASSERT_TRUE(start(QStringLiteral("Eggs"), 30).ok());
    TimerListViewController list(manager.get(), cookingTimers.get());
    list.loadViewIfNeeded();
    // Two timers and the add row make three. Eggs stands above Pasta although it was started
    // second.
    ASSERT_TRUE(settle([&] { return list.model().rowCount() == 3; }));
    list.resize(list.sizeHint());
    list.show();
    settleLayout();
    EXPECT_EQ(list.model().index(1).data(TimerList::TitleRole).toString(), QStringLiteral("Eggs"));

    QListView* view = list.listView();
    const QRect eggs = view->visualRect(list.model().index(1));
    // The click is aimed at the cancel area that the cell works out from its row rectangle, as the
    // view gives only the rectangle of the whole row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, TimerListCell::cancelRect(eggs).center());
    ASSERT_TRUE(settle([&] { return list.model().rowCount() == 2; }));
    EXPECT_EQ(list.model().index(1).data(TimerList::TitleRole).toString(), QStringLiteral("Pasta"));
    EXPECT_EQ(pendingRequests().size(), 1);

    EXPECT_EQ(view->sizeHintForRow(0), 4 + 3 * pantry::Font::preferredFont(pantry::TextStyle::title3).pixelSize())
        << "the add row is three title-3 sizes below a gap of 4";
    int requested = 0;
    // The list opens no sheet here but sends a signal; in cook mode the sheet follows from a click
    // on the same row.
    QObject::connect(&list, &TimerListViewController::newTimerRequested, [&] { ++requested; });
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list.model().index(0)).center());
    EXPECT_EQ(requested, 1);
}

// The list opened from cook mode's timers button shrinks with each timer cancelled there, down
// to the height it opens at without timers: no blank space under the add row.
TEST_F(CookScreensTest, TheTimerListShrinksToItsEmptyHeightWhenTheLastTimerIsCancelled)
{
    showCookMode();
    cookSoup();
    // A lambda that returns a value cannot use a fatal assertion, so it only expects the popover
    // and the callers assert the pointer it returns.
    const auto openList = [&] {
        QTest::mouseClick(cookMode.timerButton(), Qt::LeftButton);
        EXPECT_TRUE(settle([&] { return presentedScreen<TimerListViewController>() != nullptr; }));
        settleLayout();
        return presentedScreen<TimerListViewController>();
    };
    TimerListViewController* fresh = openList();
    ASSERT_TRUE(fresh);
    // Measured with no timer running, this is the height the popover must return to at the end.
    const int emptyHeight = cookMode.presented()->height();
    cookMode.presented()->close();
    settleLayout();

    ASSERT_TRUE(start(QStringLiteral("Pasta"), 600).ok());
    ASSERT_TRUE(start(QStringLiteral("Eggs"), 30).ok());
    TimerListViewController* list = openList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(settle([&] { return list->model().rowCount() == 3; }));
    const int fullHeight = cookMode.presented()->height();
    EXPECT_GT(fullHeight, emptyHeight);
    // The numbers count rows, the add row included: 2 means one timer is left, 1 means none. Row 1
    // is cancelled each time because the remaining timer moves up into it.
    for (const int left : {2, 1}) {
        QListView* view = list->listView();
        const QRect row = view->visualRect(list->model().index(1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, TimerListCell::cancelRect(row).center());
        ASSERT_TRUE(settle([&] { return list->model().rowCount() == left; }));
        settleLayout();
        // With a timer left, the popover must match the list's new size hint; with none, it must
        // match the height measured at the start.
        EXPECT_EQ(cookMode.presented()->height(), left == 1 ? emptyHeight : list->sizeHint().height())
            << left - 1 << " timers left";
    }
    EXPECT_LT(cookMode.presented()->height(), fullHeight);
}

// A timer that runs out while the list is open: its alert comes up over cook mode, and once it
// is answered the list is there again with the finished timer's check mark, wide and narrow.
TEST_F(CookScreensTest, ATimerThatRunsOutWhileTheListIsOpenStaysInItWithItsCheckMark)
{
    // This test needs alerts in real windows, so the recorder is dropped and the manager told to
    // use windows. After this line shownAlerts must not be read.
    platform::AlertPresenter::replaceShared(nullptr);
    manager->setAlertPresenter(TimerManager::windowAlerts());
    cookSoup();
    for (const int width : {1200, 390}) {
        SCOPED_TRACE(width);
        showCookMode(width, 800);
        // The width in the name keeps the two rounds apart, since the finished timer of the first
        // may still be listed in the second.
        const QString name = QStringLiteral("Eggs %1").arg(width);
        ASSERT_TRUE(start(name, 3).ok());
        QTest::mouseClick(cookMode.timerButton(), Qt::LeftButton);
        ASSERT_TRUE(settle([&] { return presentedScreen<TimerListViewController>() != nullptr; }));
        settleLayout();
        QPointer<QWidget> popover = cookMode.presented();
        TimerListViewController* list = presentedScreen<TimerListViewController>();
        // Looks the timer up by title, as its row may change. A timer that is no longer listed
        // gives false too, so the later check also proves that it stayed.
        const auto finished = [&] {
            for (int row = 0; row < list->model().rowCount(); ++row)
                if (list->model().index(row).data(TimerList::TitleRole).toString() == name)
                    return list->model().index(row).data(TimerList::FinishedRole).toBool();
            return false;
        };
        EXPECT_FALSE(finished());

        // One second past the 3 the timer was set to, so it is surely due.
        driver.advance(4);
        drain(*center);
        settleLayout();
        // The presenter hands out no pointer to its window, so the visible message box is searched
        // for among the top-level windows.
        QMessageBox* alert = nullptr;
        for (QWidget* each : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(each); box && box->isVisible())
                alert = box;
        ASSERT_TRUE(alert) << "no alert for the timer";
        EXPECT_TRUE(alert->informativeText().contains(name) || alert->text().contains(name));
        ASSERT_TRUE(popover) << "the alert closed the list";
        EXPECT_TRUE(soundLog.playing);

        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        ASSERT_TRUE(settle([&] { return popover && popover->isVisible(); })) << "the list did not come back";
        // It must be the very same list, brought back, and not a new one opened in its place.
        EXPECT_EQ(presentedScreen<TimerListViewController>(), list);
        EXPECT_TRUE(finished()) << "the finished timer shows no check mark";
        driver.advance(0.2);
        EXPECT_FALSE(soundLog.playing);
        popover->close();
        settleLayout();
    }
}

// A window whose foot is the foot of its screen, as a full-screen cook mode on a small screen
// is: every timer sheet opens inside the screen, whichever way it is asked for, wide and narrow.
TEST_F(CookScreensTest, TimerSheetsOpenInsideTheScreenOfAWindowAtItsFoot)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The window begins an eighth down the screen and takes all the rest: with 800 pixels from 0
    // it begins at 100 and is 700 high, ending at the foot of the screen.
    const int top = screen.y() + screen.height() / 8;
    cookMode.setGeometry(screen.x(), top, screen.width(), screen.y() + screen.height() - top);
    showCookMode(cookMode.width(), cookMode.height());
    cookSoup();
    // Takes the presented sheet, checks it and closes it, so the next way of asking starts with
    // nothing open. Its assertions leave only this lambda.
    const auto expectInside = [&](const QString& way) {
        QWidget* shown = cookMode.presented();
        ASSERT_NE(shown, nullptr) << way.toStdString();
        // The frame's place and size can be relied on only once the window is on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown)) << way.toStdString();
        const QRect area = shown->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(shown->frameGeometry()))
            << way.toStdString() << ": " << shown->frameGeometry().y() << "+" << shown->height()
            << " on a screen of " << area.height();
        // A window of its own with cook mode as its parent, which a compositor places for it.
        EXPECT_EQ(shown->windowHandle()->transientParent(), cookMode.windowHandle()) << way.toStdString();
        shown->close();
        settleLayout();
    };

    for (const int width : {screen.width(), 390}) {
        const QString layout = width < screen.width() ? QStringLiteral("narrow: ") : QStringLiteral("wide: ");
        cookMode.resize(width, cookMode.height());
        settleLayout();
        QTest::mouseClick(cookMode.timerButton(), Qt::LeftButton);
        ASSERT_TRUE(settle([&] { return presentedScreen<TimerListViewController>() != nullptr; }));
        QListView* list = presentedScreen<TimerListViewController>()->listView();
        settleLayout();
        // Row 0 is the add row; the sheet takes the place of the list as what cook mode presents.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        ASSERT_NE(presentedScreen<TimerViewController>(), nullptr) << "Add Timer opens the sheet";
        expectInside(layout + QStringLiteral("Add Timer"));

        CookViewController* page = cookMode.selectedCooking();
        // A cooking time opens the sheet only from the current step, so its step is scrolled there
        // first.
        page->scrollToInstruction(1);
        settleLayout();
        const auto link = linkPoint(page->instructions(), QStringLiteral("timer:300"));
        ASSERT_TRUE(link) << layout.toStdString();
        QTest::mouseClick(page->instructions()->viewport(), Qt::LeftButton, {}, *link);
        ASSERT_NE(presentedScreen<TimerViewController>(), nullptr) << layout.toStdString();
        expectInside(layout + QStringLiteral("a cooking time in a step"));
    }
}

// The same on a Wayland desktop, where only the compositor places windows: the test above runs
// again as a client of a compositor of its own.
TEST(CookModeOnWayland, TimerSheetsOpenInsideTheScreen)
{
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        GTEST_SKIP() << "already on the compositor";
    const test::HeadlessWayland compositor;
    if (!compositor.isRunning())
        GTEST_SKIP() << "no Wayland compositor can run here: " << compositor.failure().toStdString();
    // Starts this same test program as a client of the compositor, with the filter narrowed to the
    // one test.
    const auto run = compositor.run(QCoreApplication::applicationFilePath(),
                                    {QStringLiteral("--gtest_filter=CookScreensTest.TimerSheetsOpenInsideTheScreen*")});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // A run whose filter matches no test can end with 0 as well, so the output must also report
    // one test passed.
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

} // namespace

// The state is filled by position, so its four fields must keep the order given above the cases.
// The text only names the case when it fails.
struct ScreenLockCase {
    const char* what;
    ScreenLockState state;
    bool keepsAwake;
};

class ScreenLockDecision : public ::testing::TestWithParam<ScreenLockCase> { };

// The screen stays awake if cook mode shows with its setting on, or if a recipe with content shows
// with the viewer's on. Either is enough: cook mode with its setting off does not cancel the
// recipe's claim beneath it.
TEST_P(ScreenLockDecision, FollowsWhatIsOnScreenAndTheTwoSettings)
{
    EXPECT_EQ(keepsScreenAwake(GetParam().state), GetParam().keepsAwake) << GetParam().what;
}

// Fields: cook mode presented, its setting, a recipe with content shown, the viewer's setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenLockDecision,
    ::testing::Values(ScreenLockCase{"nothing on screen", {false, true, false, true}, false},
                      ScreenLockCase{"cook mode with its setting on", {true, true, false, false}, true},
                      ScreenLockCase{"cook mode with its setting off", {true, false, false, false}, false},
                      ScreenLockCase{"cook mode off over a recipe kept awake", {true, false, true, true}, true},
                      ScreenLockCase{"a recipe with the viewer's setting on", {false, true, true, true}, true},
                      ScreenLockCase{"a recipe with the viewer's setting off", {false, true, true, false}, false},
                      ScreenLockCase{"an empty recipe", {false, false, false, true}, false}));

TEST_F(CookScreensTest, CookModeHoldsTheScreenLockOffWhileItShowsAndItsSettingIsOn)
{
    // Cook mode reaches the decision through this shared hook, so it has to be set before the
    // window first shows.
    AppServices::shared().updateIdleTimer = [] { updateIdleTimer(); };
    pantry::Settings& settings = pantry::Settings::shared();
    const platform::IdleTimer& idle = platform::IdleTimer::shared();

    cookSoup();
    showCookMode();
    EXPECT_TRUE(idle.isIdleTimerDisabled());
    QTest::mouseClick(cookMode.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(idle.isIdleTimerDisabled());

    settings.setCookModeDisablesAutoLock(false);
    // Closing ended the first cooking, so the soup is cooked again before the window returns.
    cookSoup();
    showCookMode();
    EXPECT_FALSE(idle.isIdleTimerDisabled());
    // The settings page asks again when the switch changes.
    settings.setCookModeDisablesAutoLock(true);
    updateIdleTimer();
    EXPECT_TRUE(idle.isIdleTimerDisabled());

    cookMode.close();
    EXPECT_FALSE(idle.isIdleTimerDisabled());
    // The shared services outlive this test, so the hook is taken out again for those that follow.
    AppServices::shared().updateIdleTimer = nullptr;
}

// Cook mode of the whole program opened from a recipe's Cook: Escape leaves it as its close
// button does, and the program's Quit works there, in the wide window and the narrow one. A
// second recipe added with "+" shows both titles on the selector, which leads back to the
// first. The timer sheet shows the recipe's title from its first letter. A timer started there
// shows the time left in the notification that stays as its alert writes durations.
#include "app/cooking/CookViewController.h"
#include "app/cooking/CookingController.h"
#include "app/cooking/TimerViewController.h"
#include "app/library/RecipeListQuery.h"
#include "app/library/RecipeSelector.h"
#include "app/shell/Localized.h"
#include "framework/model/Settings.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Button.h"
#include "framework/ui/SegmentedControl.h"
#include "framework/viewer/InfoView.h"
#include "platform/ui/Popover.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"

#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

using namespace nimo;

namespace {

class CookModeFlow : public test::WholeProgram {
protected:
    // Cook mode over a recipe of the library, opened with the recipe's Cook, with the keyboard.
    CookingController& cook(const QString& title, const QString& steps = QStringLiteral("Chop the onion.\nBoil it."))
    {
        const auto recipe = cookable(title, steps);
        openRecipe(recipe);
        CookingController& cookMode = startCooking();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&cookMode));
        return cookMode;
    }

    static std::shared_ptr<RecipeObject> cookable(const QString& title,
                                                  const QString& steps = QStringLiteral("Chop the onion.\nBoil it."))
    {
        const auto recipe = libraryRecipe(title);
        recipe->setString(QStringLiteral("instructions"), steps);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return recipe;
    }

    // A click at a point of cook mode, taken by whatever lies there on top.
    static void clickIn(CookingController& cookMode, QPoint at)
    {
        QWidget* target = cookMode.childAt(at);
        ASSERT_TRUE(target) << "nothing at " << at.x() << "," << at.y();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&cookMode, at));
        settle();
    }

    // The texts the selector shows, with where they are drawn in cook mode.
    static QList<test::DrawnItem> shownSegments(CookingController& cookMode)
    {
        pantry::FullScreenSegmentedControl* selector = cookMode.cookingsSelector();
        QList<test::DrawnItem> texts;
        for (test::DrawnItem& each : test::drawnItems(selector))
            if (each.kind == test::DrawnItem::Kind::text) {
                each.rect.translate(selector->mapTo(&cookMode, QPoint(0, 0)));
                texts.append(each);
            }
        return texts;
    }

    // Taps the first cooking time of the steps, as the cook does: the timer sheet it opens.
    static TimerViewController* tapCookingTime(CookingController& cookMode)
    {
        pantry::TextView* steps = cookMode.selectedCooking()->instructions();
        std::optional<QPoint> link;
        const bool found = test::waitFor([&] {
            for (int y = 0; y < steps->viewport()->height() && !link; y += 4)
                for (int x = 0; x < steps->viewport()->width() && !link; x += 6)
                    if (steps->link(QPointF(x, y)).value_or(QString()).startsWith(QStringLiteral("timer:")))
                        link = QPoint(x, y);
            return link.has_value();
        });
        EXPECT_TRUE(found) << "the cooking time is no link";
        if (!found)
            return nullptr;
        QTest::mouseClick(steps->viewport(), Qt::LeftButton, {}, *link);
        auto* popover = qobject_cast<platform::Popover*>(cookMode.presented());
        return popover ? qobject_cast<TimerViewController*>(popover->content()) : nullptr;
    }

    static void press(CookingController& cookMode, int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && focused->window() == &cookMode ? focused : &cookMode, Qt::Key(key), modifiers);
        settle();
    }
};

TEST_F(CookModeFlow, escapeLeavesCookModeAsItsCloseButtonDoes)
{
    int made = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        CookingController& cookMode = cook(QStringLiteral("Onion broth %1").arg(++made));
        ASSERT_FALSE(cookMode.cookings().isEmpty());
        press(cookMode, Qt::Key_Escape);
        EXPECT_TRUE(test::waitFor([&] { return !cookMode.isPresented(); })) << "Escape did not leave cook mode";
        EXPECT_TRUE(cookMode.cookings().isEmpty()) << "the pages stay as after the close button";
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
}

TEST_F(CookModeFlow, theProgramsQuitWorksInCookMode)
{
    // The keys the File menu shows beside Quit.
    QKeySequence keys;
    for (QAction* each : window->menuBar()->findChildren<QAction*>())
        if (each->text().remove(u'&') == localized::text(QStringLiteral("menu.Quit")))
            keys = each->shortcut();
    ASSERT_FALSE(keys.isEmpty()) << "Quit has no keys";
    CookingController& cookMode = cook(QStringLiteral("Onion broth to quit from"));
    press(cookMode, keys[0].key(), keys[0].keyboardModifiers());
    EXPECT_TRUE(test::waitFor([&] { return !cookMode.isPresented() && !window->isVisible(); }))
        << "Quit did nothing in cook mode";
}

TEST_F(CookModeFlow, aRecipeAddedWithThePlusShowsBothTitlesAndLeadsBackToTheFirst)
{
    int made = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        ++made;
        const QString first = QStringLiteral("Onion broth %1").arg(made);
        const QString second = QStringLiteral("Leek pie %1").arg(made);
        const auto added = cookable(second);
        CookingController& cookMode = cook(first);
        clickIn(cookMode,
                cookMode.cookingsSelector()->addButton()->geometry().center() + cookMode.cookingsSelector()->pos());
        RecipeSelector* picker = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            picker = shownWidget<RecipeSelector>(0);
            return picker && picker->rows()->modelIndex(objectUriText(added->objectID())).isValid();
        })) << "no picker lists the recipe";
        clickIndex(picker->rows()->collectionView(), picker->rows()->modelIndex(objectUriText(added->objectID())));
        ASSERT_TRUE(test::waitFor([&] { return cookMode.cookings().size() == 2; }));
        settle();

        // Each title is drawn whole on the selector, the first one left of the second.
        const auto shown = [&](const QString& title) -> std::optional<QRectF> {
            for (const test::DrawnItem& each : shownSegments(cookMode))
                if (each.text == title)
                    return each.rect;
            return std::nullopt;
        };
        const auto firstShown = shown(first), secondShown = shown(second);
        ASSERT_TRUE(firstShown && secondShown) << "the selector shows no titles, only: " <<
            [&] {
                QStringList texts;
                for (const test::DrawnItem& each : shownSegments(cookMode))
                    texts << each.text;
                return texts.join(QStringLiteral(", ")).toStdString();
            }() << "; it is " << cookMode.cookingsSelector()->width()
                                               << " wide";
        const QFontMetrics metrics(cookMode.cookingsSelector()->buttons().first()->font());
        EXPECT_GE(firstShown->width() + 1, metrics.horizontalAdvance(first));
        EXPECT_GE(secondShown->width() + 1, metrics.horizontalAdvance(second));
        EXPECT_LT(firstShown->right(), secondShown->left());
        EXPECT_EQ(cookMode.selectedCooking()->page().title(), second);

        clickIn(cookMode, firstShown->center().toPoint());
        EXPECT_EQ(cookMode.selectedCooking()->page().title(), first) << "the first title leads back to its page";
        EXPECT_TRUE(cookMode.selectedCooking()->isVisible());
        EXPECT_FALSE(cookMode.cookings()[1]->isVisible());
        clickIn(cookMode, cookMode.closeButton()->geometry().center());
        ASSERT_TRUE(test::waitFor([&] { return !cookMode.isPresented(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
}

// In the light appearance the narrow window's ingredients page is as light as the steps page,
// so the handle over it shows as it does over the steps.
TEST_F(CookModeFlow, theNarrowIngredientsPageFollowsTheLightAppearance)
{
    pantry::Settings::shared().setAppAppearance(2);
    resize(narrow, 800);
    CookingController& cookMode = cook(QStringLiteral("Soup"));
    cookMode.resize(narrow, 800);
    CookViewController* page = cookMode.selectedCooking();
    pantry::Button* handle = page->handle();
    ASSERT_TRUE(test::waitFor([&] { return handle->isVisible(); }));
    QList<std::pair<QColor, double>> seen;
    for (const bool onIngredients : {false, true}) {
        settle();
        const QImage shown = cookMode.grab().toImage();
        for (test::DrawnItem item : test::drawnItems(handle))
            if (item.kind == test::DrawnItem::Kind::picture) {
                item.rect.translate(handle->mapTo(&cookMode, QPoint(0, 0)));
                const QColor behind = test::colourBehind(shown, item);
                seen.append({behind, test::contrastOf(item, behind)});
            }
        if (!onIngredients) {
            clickIn(cookMode, handle->mapTo(&cookMode, handle->rect().center()));
            ASSERT_TRUE(test::waitFor([&] { return page->container()->x() < 0; })) << "the handle did not flip";
        }
    }
    pantry::Settings::shared().setAppAppearance(0);
    ASSERT_EQ(seen.size(), 2) << "no chevron drawn";
    EXPECT_LT(test::contrast(seen[1].first, seen[0].first), 1.1)
        << seen[1].first.name().toStdString() << " behind the handle, " << seen[0].first.name().toStdString()
        << " on the steps";
    EXPECT_NEAR(seen[1].second, seen[0].second, 0.05);
    EXPECT_GT(seen[1].second, 1.1) << "the handle is lost in the ingredients page";
}

// Once the cook has gone on a step, a click in the blank band above the first step, upper half
// of the page, goes back to it, wide and narrow.
TEST_F(CookModeFlow, aClickAboveTheFirstStepGoesBackAStep)
{
    int made = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        CookingController& cookMode =
            cook(QStringLiteral("Onion broth %1").arg(++made), QStringLiteral("Chop the onion.\nBoil it.\nServe it."));
        cookMode.resize(width, 800);
        CookViewController* page = cookMode.selectedCooking();
        ASSERT_TRUE(test::waitFor([&] { return page->isNarrow() == (width == narrow) && page->height() == 800; }));
        settle();
        QWidget* column = page->instructionsColumn()->viewport();
        const auto columnPoint = [&](int y) { return column->mapTo(&cookMode, QPoint(column->width() / 2, y)); };
        clickIn(cookMode, columnPoint(column->height() * 3 / 4));
        ASSERT_TRUE(test::waitFor([&] { return page->currentInstruction() == 1; })) << "the lower half goes on";
        settle();

        // The band between the column's top and the first step, as the veil of the step marks it.
        const CookOverlay* first = page->instructionOverlays().value(0);
        ASSERT_TRUE(first);
        const int firstTop = first->mapTo(column, QPoint(0, 0)).y();
        ASSERT_GT(firstTop, 40) << "no blank band shows above the first step";
        const QPoint band = columnPoint(firstTop / 2);
        ASSERT_LT(band.y(), page->height() / 2);
        ASSERT_FALSE(qobject_cast<QAbstractButton*>(cookMode.childAt(band))) << "a button lies over the band";
        clickIn(cookMode, band);
        EXPECT_TRUE(test::waitFor([&] { return page->currentInstruction() == 0; }))
            << "the click above the first step stays on step " << page->currentInstruction() + 1;
        EXPECT_TRUE(test::waitFor([&] { return first->alpha() < 0.01; })) << "the first step is still veiled";
        EXPECT_TRUE(test::waitFor([&] { return page->instructionOverlays().value(1)->alpha() > 0.5; }))
            << "the second step is not veiled";
        press(cookMode, Qt::Key_Escape);
        ASSERT_TRUE(test::waitFor([&] { return !cookMode.isPresented(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
}

// A cooking time tapped in a step opens the timer sheet named after the recipe: the field shows
// the title from its first letter, also a title longer than the field, wide and narrow.
TEST_F(CookModeFlow, theTimerSheetShowsTheRecipesTitleFromItsFirstLetter)
{
    int made = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const QString title = QStringLiteral("Red Lentil Soup with Lemon, Cumin and Crisp Onions %1").arg(++made);
        CookingController& cookMode = cook(title, QStringLiteral("Simmer for 10 minutes."));
        TimerViewController* sheet = tapCookingTime(cookMode);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(test::waitFor([&] { return sheet->textField()->isVisible(); }));
        QLineEdit* name = sheet->textField();
        EXPECT_EQ(name->text(), title);
        // The letter drawn at the field's leading edge, where its text starts to show.
        name->grab();
        const QPoint leadingEdge(name->contentsRect().left() + 2, name->height() / 2);
        EXPECT_EQ(name->cursorPositionAt(leadingEdge), 0)
            << "the name shows from \"" << title.mid(name->cursorPositionAt(leadingEdge)).toStdString() << "\"";
        sheet->window()->close();
        press(cookMode, Qt::Key_Escape);
        ASSERT_TRUE(test::waitFor([&] { return !cookMode.isPresented(); }));
    }
}

// The timers need the desktop's notification service, which the program looks for once: this
// flow runs in a program of its own, over a session bus of the test's own with a recording
// service, started from the test below.
class TimerNotificationFlow : public CookModeFlow {
protected:
    static constexpr char ownBusVariable[] = "NIMO_TEST_TIMER_ON_OWN_BUS";

    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(ownBusVariable))
            GTEST_SKIP() << "runs only in a program of its own, started by TimerNotificationOnItsOwnBus";
        bus = std::make_unique<test::SessionBus>();
        ASSERT_TRUE(bus->isRunning());
        server = std::make_unique<test::FakeNotificationServer>(*bus);
        ASSERT_TRUE(server->isRegistered());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        CookModeFlow::SetUp();
    }

    // The notification that stays while timers run: the one the program keeps replacing.
    std::optional<test::FakeNotificationServer::Received> lasting() const
    {
        std::optional<test::FakeNotificationServer::Received> found;
        for (const auto& each : server->received())
            if (each.hints.value(QStringLiteral("resident")).toBool())
                found = each;
        return found;
    }

    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::FakeNotificationServer> server;
};

TEST_F(TimerNotificationFlow, aTenSecondTimerShowsItsSecondsLeft)
{
    resize(wide, 800);
    CookingController& cookMode = cook(QStringLiteral("Soft eggs"), QStringLiteral("Boil the eggs for 10 seconds."));
    ASSERT_TRUE(cookMode.selectedCooking());
    TimerViewController* sheet = tapCookingTime(cookMode);
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->okButton(), Qt::LeftButton);

    ASSERT_TRUE(test::waitFor([&] { return lasting().has_value(); })) << "no notification stays for the timer";
    const QRegularExpression secondsLeft(QStringLiteral("^Soft eggs · (\\d+)s · "));
    const auto seconds = [&] {
        const auto match = secondsLeft.match(lasting()->body);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    const int first = seconds();
    EXPECT_TRUE(first >= 0 && first <= 10) << lasting()->body.toStdString();
    // It counts down while it shows.
    EXPECT_TRUE(test::waitFor([&] { return seconds() >= 0 && seconds() < first; })) << lasting()->body.toStdString();
}

TEST(TimerNotificationOnItsOwnBus, theFlowHolds)
{
    // The timer left pending stays with the program's own folders, which go with the test.
    const test::TempFolder home;
    QProcess flow;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NIMO_TEST_TIMER_ON_OWN_BUS"), QStringLiteral("1"));
    for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(folder), home.file(QString::fromLatin1(folder)));
    flow.setProcessEnvironment(environment);
    flow.setProcessChannelMode(QProcess::MergedChannels);
    flow.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TimerNotificationFlow.*")});
    ASSERT_TRUE(flow.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return flow.state() == QProcess::NotRunning; }, 180000));
    const QString output = QString::fromLocal8Bit(flow.readAll());
    EXPECT_EQ(flow.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace

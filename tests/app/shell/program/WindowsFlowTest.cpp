// The program's windows as the desktop shows them: the review of opened files and the alerts
// are dialogs the desktop decorates and places over their parent, an alert is wide enough for
// its title bar to show its title whole and takes the first click on its button, the main
// window stays the same native window when the first web page shows, and Settings, the review
// and the groceries sheet open at the size of what they show.
// The flows run on the offscreen platform and once more as clients of a Wayland compositor,
// where the main window must first of all show: once where OpenGL can be had, and once where it
// cannot.
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/shell/RootViewController.h"
#include "framework/model/RecipeJSON.h"
#include "framework/ui/Button.h"
#include "platform/ui/Placement.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/ProgramFixture.h"
#include "tests/app/shell/program/RecipeFiles.h"
#include "tests/support/HeadlessWayland.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QWebEngineView>
#include <QWindow>

using namespace nimo;

namespace {

bool onWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

class WindowsFlow : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // The alerts are the real ones here.
        test::RecordingAlerts::uninstall();
        alerts = nullptr;
    }

    // A recipe file for each title.
    QList<QUrl> recipeFiles(const QStringList& titles)
    {
        QList<QUrl> urls;
        for (const QString& title : titles)
            urls << test::recipeFile(files.path(), title, QStringLiteral("windows-"));
        return urls;
    }

    QMessageBox* shownAlert() const
    {
        QMessageBox* box = nullptr;
        test::waitFor([&] {
            for (QWidget* each : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QMessageBox*>(each); found && found->isVisible())
                    box = found;
            return box != nullptr;
        });
        return box;
    }

    // What keeps the window from being a dialog the desktop decorates over the main window.
    QStringList dialogFaults(QWidget* dialog) const
    {
        QStringList faults;
        if (!QTest::qWaitForWindowExposed(dialog, test::stepLimitMs))
            return {QStringLiteral("not shown")};
        QWindow* window = dialog->windowHandle();
        if (window->type() != Qt::Dialog)
            faults << QStringLiteral("a window of type %1, not a dialog").arg(int(window->type()));
        if (window->transientParent() != program->window()->windowHandle())
            faults << QStringLiteral("not over the main window");
        // Only a desktop draws a frame; the offscreen platform has none for any window.
        if (onWayland() && window->frameMargins().top() <= 0)
            faults << QStringLiteral("no title bar");
        return faults;
    }

    // Whether every row of the sheet's list shows without scrolling, inside the screen.
    static QString sizeFault(QWidget* sheet)
    {
        auto* list = sheet->findChild<platform::SnapshotListView*>();
        if (!list)
            return QStringLiteral("no list");
        if (list->verticalScrollBar()->maximum() > 0)
            return QStringLiteral("%1 px of rows hidden in a sheet of %2x%3")
                .arg(list->verticalScrollBar()->maximum())
                .arg(sheet->width())
                .arg(sheet->height());
        if (!sheet->screen()->availableGeometry().contains(sheet->geometry()))
            return QStringLiteral("beyond the screen");
        return {};
    }

    test::TempFolder files;
};

TEST_F(WindowsFlow, theReviewAndItsResultAreDecoratedDialogsOverTheWindowAndOkTakesTheFirstClick)
{
    AppServices::shared().importDocuments(recipeFiles({QStringLiteral("Barley soup")}), program->root(), {});
    QWidget* review = shownSheet();
    ASSERT_TRUE(review);
    const QStringList reviewFaults = dialogFaults(review);
    EXPECT_TRUE(reviewFaults.isEmpty()) << "the review: " << reviewFaults.join(QStringLiteral(", ")).toStdString();

    pantry::BarButton* import = Importer::currentReview()->importButton();
    ASSERT_TRUE(import->isEnabled());
    click(import, import->rect().center());
    QPointer<QMessageBox> result = shownAlert();
    ASSERT_TRUE(result) << "no result of the import";
    EXPECT_EQ(result->text(), QStringLiteral("Imported 1 recipe."));
    const QStringList resultFaults = dialogFaults(result);
    EXPECT_TRUE(resultFaults.isEmpty()) << "the result: " << resultFaults.join(QStringLiteral(", ")).toStdString();

    // The desktop's title bar shows the alert's title centred, cut where its buttons begin: the
    // alert leaves room for a row of three, as wide as the bar is high, on either side of it.
    QFont titleFont = result->font();
    titleFont.setPixelSize(14);
    const int titleBar = result->windowHandle()->frameMargins().top();
    EXPECT_GE(result->width(), QFontMetrics(titleFont).horizontalAdvance(result->windowTitle()) + 2 * 3 * titleBar)
        << "the title bar cuts the alert's title";
    QAbstractButton* ok = result->buttons().value(0);
    ASSERT_TRUE(ok);
    click(ok, ok->rect().center());
    EXPECT_TRUE(test::waitFor([&] { return !result || !result->isVisible(); })) << "the first click was lost";
}

// Opens a page in the Browser of a window of the given size and checks that the window is
// still the one native window, where it was and shown.
void expectOneNativeWindowWhenTheFirstPageShows(QMainWindow* window, QSize size)
{
    test::LocalHttpServer server;
    server.route("/page", 200, "text/html", "<html><body><h1>Barley soup</h1></body></html>");
    window->resize(size);
    ASSERT_TRUE(test::waitFor([&] { return window->size() == size; }));
    const QWindow* native = window->windowHandle();
    const WId id = window->winId();
    const QRect placed = window->geometry();

    AppServices::shared().openURLInBrowser(QUrl(QString::fromLatin1(server.url("/page"))));
    QWebEngineView* page = nullptr;
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (QWebEngineView* each : window->findChildren<QWebEngineView*>())
                if (each->isVisible() && each->url().path() == QStringLiteral("/page"))
                    page = each;
            return page != nullptr;
        },
        60000));
    ASSERT_TRUE(test::waitFor([&] { return !page->page()->isLoading(); }, 60000));
    EXPECT_EQ(window->windowHandle(), native) << "the window was made anew";
    EXPECT_EQ(window->winId(), id);
    EXPECT_EQ(window->geometry(), placed) << "the window moved";
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, test::stepLimitMs)) << "the window is no longer shown";
}

TEST_F(WindowsFlow, theWindowStaysTheSameNativeWindowWhenTheFirstPageShows)
{
    expectOneNativeWindowWhenTheFirstPageShows(program->window(), program->window()->size());
}

TEST_F(WindowsFlow, theNarrowWindowStaysTheSameNativeWindowWhenTheFirstPageShows)
{
    expectOneNativeWindowWhenTheFirstPageShows(program->window(), QSize(420, 800));
}

// A Wayland compositor places a window by its first frame, which a window drawn through OpenGL
// shows before its title bar: with its frame, a main window made as the program makes its own is
// no larger than that first frame, so that wherever the compositor put it, it stays on screen.
TEST_F(WindowsFlow, theMainWindowWithItsFrameIsNoLargerThanTheFrameItWasPlacedBy)
{
    if (!onWayland())
        GTEST_SKIP() << "only a Wayland compositor places a window by its first frame";
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    if (AppServices::shared().prepareWindow)
        AppServices::shared().prepareWindow(&window);
    platform::Placement::placeOnScreen(&window, QSize(1100, 720));
    const QSize placed = window.size();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::stepLimitMs));
    ASSERT_TRUE(test::waitFor([&] { return window.windowHandle()->frameMargins().top() > 0; }));
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
    const QSize framed = window.frameGeometry().size();
    EXPECT_LE(framed.width(), placed.width());
    EXPECT_LE(framed.height(), placed.height())
        << "the window was placed at " << placed.height() << " px, and is " << framed.height() << " with its frame";
}

TEST_F(WindowsFlow, settingsTheReviewAndTheGroceriesOpenAtTheSizeOfWhatTheyShow)
{
    RootViewController* root = program->root();
    const struct {
        const char* what;
        std::function<void()> open;
    } sheets[] = {
        {"Settings", [&] { root->settings(); }},
        {"the review",
         [&] {
             // As many rows, as high as a thumbnail each, as a sheet shows on a screen 600 high.
             QStringList titles;
             for (const char* title : {"Apple crumble", "Barley soup", "Carrot cake", "Date loaf"})
                 titles << QString::fromUtf8(title);
             AppServices::shared().importDocuments(recipeFiles(titles), root, {});
         }},
        {"the groceries",
         [&] { AppServices::shared().addToGroceries(QStringLiteral("1 onion\n2 leeks\n200 g barley\n1 l stock"), {}); }},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.what);
        sheet.open();
        QWidget* shown = shownSheet();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, test::stepLimitMs));
        QApplication::processEvents();
        const QString fault = sizeFault(shown);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        shown->close();
        ASSERT_TRUE(test::waitFor([&] { return !openSheet(); }));
    }
}

// Files opened while the review shows add their rows to it, and the review grows to show them
// all, in a wide window and a narrow one.
class ReviewGrowthFlow : public WindowsFlow { };

TEST_F(ReviewGrowthFlow, theReviewGrowsWithTheFilesOpenedWhileItShows)
{
    RootViewController* root = program->root();
    for (const int width : {1100, 420}) {
        SCOPED_TRACE(width);
        program->window()->resize(width, 800);
        ASSERT_TRUE(test::waitFor([&] { return root->width() == width; }));
        const QString round = QString::number(width);
        AppServices::shared().importDocuments(recipeFiles({QStringLiteral("Fig tart ") + round}), root, {});
        QWidget* shown = shownSheet();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, test::stepLimitMs));
        DocumentRecipesViewController* review = Importer::currentReview();
        ASSERT_TRUE(review);
        QStringList later;
        for (const char* title : {"Gooseberry fool", "Hazelnut cake", "Irish stew", "Jam roly-poly"})
            later << QString::fromUtf8(title) + u' ' + round;
        AppServices::shared().importDocuments(recipeFiles(later), root, {});
        ASSERT_TRUE(test::waitFor([&] { return review->rows().size() == 5; }));
        EXPECT_EQ(openSheet(), shown) << "the review is shown once";
        EXPECT_TRUE(test::waitFor([&] { return sizeFault(shown).isEmpty(); })) << sizeFault(shown).toStdString();
        shown->close();
        ASSERT_TRUE(test::waitFor([&] { return !openSheet(); }));
    }
}

// A review closed without importing puts its files away at once: files opened right after
// show alone in the next review.
TEST_F(ReviewGrowthFlow, filesOpenedRightAfterAReviewIsCancelledShowAlone)
{
    RootViewController* root = program->root();
    AppServices::shared().importDocuments(
        recipeFiles({QStringLiteral("Kedgeree"), QStringLiteral("Lemon posset")}), root, {});
    QWidget* first = shownSheet();
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::waitFor([&] { return Importer::currentReview() && Importer::currentReview()->rows().size() == 2; }));
    QTest::keyClick(first, Qt::Key_Escape);
    ASSERT_TRUE(test::waitFor([&] { return !openSheet() && !Importer::currentReview(); }));

    AppServices::shared().importDocuments(recipeFiles({QStringLiteral("Mango chutney")}), root, {});
    ASSERT_TRUE(shownSheet());
    DocumentRecipesViewController* review = Importer::currentReview();
    ASSERT_TRUE(review);
    ASSERT_TRUE(test::waitFor([&] { return !review->rows().empty(); }));
    EXPECT_EQ(review->rows().size(), 1u);
    openSheet()->close();
    ASSERT_TRUE(test::waitFor([&] { return !openSheet(); }));
}

// The same on a Wayland desktop, which decorates and places windows itself: the flows above
// run again as a client of a compositor of their own, each after the main window has shown.
// Where OpenGL cannot be had, the window and its pages are drawn in software; Qt then draws no
// title bars, so only the window's own flows run there.
TEST(WindowsOnWayland, theFlowsHoldOnAWaylandDesktopWithAndWithoutOpenGL)
{
    if (onWayland())
        GTEST_SKIP() << "already on the compositor";
    // The screen of a common laptop: the main window opens as large as it shows, and the sheets
    // over it have the room to show all they hold.
    const test::HeadlessWayland compositor(QSize(1366, 768));
    if (!compositor.isRunning())
        GTEST_SKIP() << "no Wayland compositor can run here: " << compositor.failure().toStdString();
    QProcessEnvironment withoutOpenGL;
    withoutOpenGL.insert(QStringLiteral("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"), QStringLiteral("none"));
    const struct {
        const char* what;
        QProcessEnvironment variables;
        QString flows;
        QString passed;
    } desktops[] = {
        {"with OpenGL", {}, QStringLiteral("WindowsFlow.*"), QStringLiteral("[  PASSED  ] 5 tests")},
        {"without OpenGL", withoutOpenGL, QStringLiteral("WindowsFlow.the*WindowStaysTheSameNativeWindowWhenTheFirstPageShows"),
         QStringLiteral("[  PASSED  ] 2 tests")},
    };
    for (const auto& desktop : desktops) {
        SCOPED_TRACE(desktop.what);
        const auto run = compositor.run(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--gtest_filter=") + desktop.flows}, desktop.variables);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(desktop.passed)) << run.output.toStdString();
    }
}

} // namespace

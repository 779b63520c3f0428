#include "app/scanner/PageImages.h"
#include "app/scanner/RecipeFromScan.h"
#include "app/scanner/ScannerViewController.h"
#include "app/scanner/TextExtractorImageView.h"
#include "app/scanner/TextUnits.h"
#include "app/shell/Content.h"
#include "app/shell/ProgressViewController.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/ImagesView.h"
#include "framework/viewer/RecipeViewController.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Traits.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/SaneTestDevice.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TextPictures.h"
#include "tests/support/ThreadTime.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QPdfWriter>
#include <QTest>
#include <gtest/gtest.h>

using namespace nimo;
using TextType = Region::TextType;

namespace {

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PDF document of the pages, each A6 with a line of text.
QByteArray pdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(200, 400), QStringLiteral("Page %1").arg(i + 1));
    }
    painter.end();
    return bytes;
}

// The hint a new page brings, while it shows.
platform::Popover* shownHint()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* hint = qobject_cast<platform::Popover*>(window); hint && hint->isVisible())
            return hint;
    return nullptr;
}

// The scanner on screen, as the user sees it; the page's hint goes away before the test acts.
struct ShownScanner {
    ShownScanner()
    {
        // Every screen looks for scanners: in SANE's test configuration, never on the machine.
        static const bool configured = test::useSaneTestDevice(false);
        EXPECT_TRUE(configured);
        screen.resize(800, 900);
        screen.show();
        screen.loadViewIfNeeded();
        screen.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&screen));
    }
    // The hint that a new page brings comes a moment later; it goes before the test acts.
    static void closeHint()
    {
        EXPECT_TRUE(test::waitFor([] { return shownHint() != nullptr; }));
        while (platform::Popover* hint = shownHint())
            hint->close();
    }
    // A point on the page, in the image view, for a point in page units.
    QPoint at(double x, double y) const
    {
        const QRectF frame = screen.imageView()->imageFrame();
        return QPointF(frame.x() + x * frame.width(), frame.y() + y * frame.height()).toPoint();
    }
    QPoint at(const QRectF& pageBox) const { return at(pageBox.center().x(), pageBox.center().y()); }
    void drag(QPoint from, QPoint to) const
    {
        QWidget* view = screen.imageView();
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        // The drawing ends one turn of the main queue after the button goes up.
        QCoreApplication::processEvents();
    }
    void chooseType(TextType type) const
    {
        screen.categoryToolbarItem()->click();
        QMenu* menu = screen.categoryToolbarItem()->menu();
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            if (action->text() == Region::localizedTitles().value(type))
                action->trigger();
        menu->close();
    }
    const std::shared_ptr<RegionOverlay>& overlay() const { return screen.imageView()->overlay(); }
    int regions() const { return int(overlay()->regions().size()); }

    ScannerViewController screen;
};

bool progressShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ProgressViewController*>(widget) && widget->isVisible())
            return true;
    return false;
}

} // namespace

TEST(ScannerScreen, APictureIsMarkedUpAndReadIntoAScan)
{
    ShownScanner scanner;
    ScannerViewController& screen = scanner.screen;
    EXPECT_TRUE(screen.scanOptionsView()->isVisible());
    EXPECT_FALSE(screen.continueButton()->isEnabled());
    EXPECT_FALSE(screen.categoryToolbarItem()->isEnabled());
    EXPECT_FALSE(screen.deleteToolbarItem()->isEnabled());
    EXPECT_EQ(screen.categoryToolbarItem()->text(), QStringLiteral(" Choose\u2026"));

    const QImage page = test::textPicture({QStringLiteral("Tomato Soup"), QString(), QStringLiteral("2 cups water"),
                                           QStringLiteral("1 onion"), QString(), QString(), QString()},
                                          QStringLiteral("DejaVu Sans"), 14);
    ASSERT_TRUE(screen.loadData(png(page)));
    EXPECT_FALSE(screen.scanOptionsView()->isVisible());
    ASSERT_TRUE(test::waitFor([&] { return scanner.overlay()->extractor() != nullptr; }, 60000));
    ShownScanner::closeHint();
    // One text block per line: the title, then the two ingredients.
    const auto& lines = scanner.overlay()->extractor()->blocks();
    ASSERT_EQ(lines.size(), 3);
    const QRectF title = lines[0]->rect().bounds();
    const QRectF ingredients = lines[1]->rect().bounds().united(lines[2]->rect().bounds());

    // A drag from beside the title to beyond it marks it; the type comes from the menu.
    scanner.drag(scanner.at(title.left() - 0.02, title.top() - 0.02),
                 scanner.at(title.right() + 0.02, title.bottom() + 0.02));
    ASSERT_EQ(scanner.regions(), 1);
    EXPECT_TRUE(screen.categoryToolbarItem()->isEnabled());
    EXPECT_TRUE(screen.deleteToolbarItem()->isEnabled());
    scanner.chooseType(TextType::title);
    EXPECT_EQ(scanner.overlay()->selectedRegion()->textType, TextType::title);
    EXPECT_EQ(screen.categoryToolbarItem()->text(), QStringLiteral(" Title"));
    EXPECT_TRUE(screen.continueButton()->isEnabled());

    scanner.drag(scanner.at(ingredients.left() - 0.02, ingredients.top() - 0.02),
                 scanner.at(ingredients.right() + 0.02, ingredients.bottom() + 0.02));
    ASSERT_EQ(scanner.regions(), 2);
    scanner.chooseType(TextType::ingredients);

    std::optional<TextExtractor::Scan> handed;
    screen.handler = [&](TextExtractor::Scan scan) {
        EXPECT_TRUE(screen.isVisible()) << "the handler runs before the screen closes";
        handed = std::move(scan);
    };
    screen.continueButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return handed.has_value(); }, 60000));
    EXPECT_EQ(handed->title.value_or(QString()).trimmed(), QStringLiteral("Tomato Soup"));
    EXPECT_EQ(handed->ingredients, QStringLiteral("2 cups water\n1 onion"));
    EXPECT_FALSE(handed->image.has_value());
    EXPECT_TRUE(test::waitFor([&] { return !screen.isVisible() && !progressShown(); }));
}

// A page of a PDF document: a region drawn just round the title, in large letters at the top of
// the page, is taken for the title, whatever the classifier makes of its few food words.
TEST(ScannerScreen, ARegionDrawnRoundAPdfsTitleIsTypedTitle)
{
    ShownScanner scanner;
    ScannerViewController& screen = scanner.screen;
    ASSERT_TRUE(screen.loadData(test::recipePagePdf()));
    ASSERT_TRUE(test::waitFor([&] { return !screen.isDrawingPages(); }));
    ASSERT_TRUE(test::waitFor([&] { return scanner.overlay()->extractor() != nullptr; }, 60000));
    ShownScanner::closeHint();
    const QImage page = screen.imageView()->image();
    const QRectF title = test::inkWithin(page, QRect(0, 0, page.width(), page.height() * 14 / 100));
    ASSERT_GT(title.width(), 300);
    const auto inPage = [&](QPointF pixel) { return scanner.at(pixel.x() / page.width(), pixel.y() / page.height()); };
    scanner.drag(inPage(title.topLeft() - QPointF(3, 3)), inPage(title.bottomRight() + QPointF(3, 3)));
    ASSERT_EQ(scanner.regions(), 1);
    EXPECT_EQ(scanner.overlay()->selectedRegion()->textType, TextType::title);
    EXPECT_EQ(screen.categoryToolbarItem()->text(), QStringLiteral(" Title"));
}

TEST(ScannerScreen, RegionsAreDrawnResizedSelectedAndDeletedWithMouseAndKeys)
{
    ShownScanner scanner;
    ScannerViewController& screen = scanner.screen;
    QImage blank(1000, 1000, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(screen.loadData(png(blank)));
    ShownScanner::closeHint();
    const QRectF frame = screen.imageView()->imageFrame();
    ASSERT_GT(frame.width(), 100);

    // On an empty page the region follows the pointer.
    scanner.drag(scanner.at(0.1, 0.1), scanner.at(0.3, 0.2));
    ASSERT_EQ(scanner.regions(), 1);
    const auto region = scanner.overlay()->selectedRegion();
    ASSERT_TRUE(region);
    EXPECT_NEAR(region->regionFrame.width(), 0.2, 0.01);
    EXPECT_NEAR(region->regionFrame.height(), 0.1, 0.01);

    // The right edge moves; the middle moves nothing; past the page's edge it stops there.
    scanner.drag(scanner.at(0.295, 0.15), scanner.at(0.5, 0.15));
    EXPECT_NEAR(region->regionFrame.width(), 0.4, 0.01);
    scanner.drag(scanner.at(0.3, 0.15), scanner.at(0.6, 0.4));
    EXPECT_NEAR(region->regionFrame.x(), 0.1, 0.01);
    EXPECT_NEAR(region->regionFrame.width(), 0.4, 0.01);
    scanner.drag(scanner.at(0.495, 0.195), QPoint(qRound(frame.right()) + 50, qRound(frame.bottom()) + 50));
    EXPECT_NEAR(region->regionFrame.right(), 1.0, 0.001);
    EXPECT_NEAR(region->regionFrame.bottom(), 1.0, 0.001);

    // A click on empty page leaves no region behind and clears the selection.
    QTest::mouseClick(screen.imageView(), Qt::LeftButton, {}, scanner.at(0.05, 0.05));
    EXPECT_EQ(scanner.regions(), 1);
    EXPECT_FALSE(scanner.overlay()->selectedRegion());
    EXPECT_FALSE(screen.deleteToolbarItem()->isEnabled());

    // Delete with nothing selected does nothing; with the region selected it goes.
    QTest::keyClick(screen.imageView(), Qt::Key_Delete);
    EXPECT_EQ(scanner.regions(), 1);
    QTest::mouseClick(screen.imageView(), Qt::LeftButton, {}, scanner.at(0.3, 0.5));
    EXPECT_EQ(scanner.overlay()->selectedRegion(), region);
    QTest::keyClick(screen.imageView(), Qt::Key_Backspace);
    EXPECT_EQ(scanner.regions(), 0);
    EXPECT_FALSE(screen.continueButton()->isEnabled());

    // The delete button does the same; a new page takes every region away.
    scanner.drag(scanner.at(0.1, 0.6), scanner.at(0.2, 0.7));
    screen.deleteToolbarItem()->click();
    EXPECT_EQ(scanner.regions(), 0);
    scanner.drag(scanner.at(0.1, 0.6), scanner.at(0.2, 0.7));
    ASSERT_TRUE(screen.loadData(png(blank)));
    EXPECT_EQ(scanner.regions(), 0);
    EXPECT_FALSE(screen.categoryToolbarItem()->isEnabled());
}

TEST(ScannerScreen, ZoomKeepsThePageCentredAndWithinLimits)
{
    ShownScanner scanner;
    ScannerViewController& screen = scanner.screen;
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    ASSERT_TRUE(screen.loadData(png(page)));
    ShownScanner::closeHint();
    const int full = screen.imageView()->width();
    screen.setZoomScale(0.25);
    EXPECT_EQ(screen.zoomScale(), 0.5);
    EXPECT_NEAR(screen.imageView()->width(), full / 2, 1);
    EXPECT_NEAR(screen.imageView()->x(), full / 4, 1) << "centred side to side";
    EXPECT_NEAR(screen.imageView()->height(), screen.imageView()->width() * 4 / 3, 1);
    screen.setZoomScale(5);
    EXPECT_EQ(screen.zoomScale(), 2.0);
}

// A page that is a line of pixels is as tall as the page's width makes it, millions of pixels,
// yet drawn from no more than its own pixels. Before: the page was scaled to its whole frame at
// every size, 800 x 160,000 pixels for a picture of 1 x 200.
TEST(ScannerScreen, APageThatIsALineOfPixelsIsDrawnFromItsOwnPixels)
{
    // Far above what drawing the page takes; only a blow-up reaches them.
    constexpr qint64 timeCeilingMs = 2000;
    constexpr qint64 memoryCeiling = 64LL * 1024 * 1024;
    for (const int n : {4000, 30000}) {
        SCOPED_TRACE(n);
        ShownScanner scanner;
        const QByteArray line = test::encodedPicture(1, n);
        TextExtractorImageView* view = scanner.screen.imageView();
        QImage shown(scanner.screen.size(), QImage::Format_ARGB32_Premultiplied);
        bool loaded = false;
        qint64 ms = 0;
        const qint64 growth = test::peakResidentGrowth([&] {
            ms = test::threadMilliseconds([&] {
                loaded = scanner.screen.loadData(line);
                view->render(&shown, {}, QRegion(shown.rect()));
            });
        });
        ASSERT_TRUE(loaded);
        ShownScanner::closeHint();
        EXPECT_GT(view->height(), 100 * view->width()) << "the page keeps its shape";
        EXPECT_LT(ms, timeCeilingMs);
        EXPECT_LE(growth, memoryCeiling) << growth / (1024 * 1024) << " MiB";
        const QPoint middle(qRound(view->imageFrame().center().x()), shown.height() / 2);
        const QColor seen = shown.pixelColor(middle);
        EXPECT_TRUE(seen.red() > 150 && seen.green() < 60) << "the page shows its red picture, dimmed";
    }
}

TEST(ScannerScreen, PagesComeFromFilesPdfDocumentsTheClipboardAndDrops)
{
    test::TempFolder folder;
    QFile text(folder.file(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(2000, 'x'));
    text.close();
    QFile document(folder.file(QStringLiteral("soup.pdf")));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(pdf(2));
    document.close();

    {
        ShownScanner scanner;
        EXPECT_FALSE(scanner.screen.loadData(QByteArray("%PDF-1.4 but nothing more")));
        EXPECT_FALSE(scanner.screen.loadData(QByteArray(4000, '\0')));
        EXPECT_FALSE(scanner.screen.loadFiles({text.fileName(), folder.file(QStringLiteral("missing.png"))}));
        EXPECT_TRUE(scanner.screen.scanOptionsView()->isVisible()) << "nothing readable changes nothing";

        // The first readable file wins; a PDF document's pages stack into one page, drawn
        // away from the screen's own thread.
        ASSERT_TRUE(scanner.screen.loadFiles({text.fileName(), document.fileName()}));
        EXPECT_TRUE(scanner.screen.isDrawingPages());
        ASSERT_TRUE(test::waitFor([&] { return !scanner.screen.isDrawingPages(); }));
        const QImage shown = scanner.screen.imageView()->image();
        EXPECT_GT(shown.height(), 2 * shown.width()) << "two A6 pages one above the other";
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() - 3), QColor(Qt::white)) << "white gaps";

        // A picture only the decoder program reads is drawn away from that thread too.
        ASSERT_TRUE(scanner.screen.loadData("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\">"
                                            "<rect width=\"300\" height=\"200\" fill=\"#0000ff\"/></svg>"));
        EXPECT_TRUE(scanner.screen.isDrawingPages());
        ASSERT_TRUE(test::waitFor([&] { return !scanner.screen.isDrawingPages(); }));
        EXPECT_EQ(scanner.screen.imageView()->image().size(), QSize(300, 200));
    }
    {
        ShownScanner scanner;
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QApplication::clipboard()->setImage(picture);
        scanner.screen.paste();
        EXPECT_EQ(scanner.screen.imageView()->image().size(), QSize(300, 200));

        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(text.fileName()), QUrl::fromLocalFile(document.fileName())});
        EXPECT_TRUE(scanner.screen.loadMimeData(&dropped));
        ASSERT_TRUE(test::waitFor([&] { return !scanner.screen.isDrawingPages(); }));
        EXPECT_GT(scanner.screen.imageView()->image().height(), 2 * scanner.screen.imageView()->image().width());

        // A picture pasted while a document is still being drawn is the page that stays.
        EXPECT_TRUE(scanner.screen.loadMimeData(&dropped));
        scanner.screen.paste();
        EXPECT_FALSE(scanner.screen.isDrawingPages());
        bool drawnBefore = false; // documents are drawn in turn: this one comes after the dropped one
        PageImages::drawPages(
            {}, [] { return true; }, [&](auto) { drawnBefore = true; });
        ASSERT_TRUE(test::waitFor([&] { return drawnBefore; }));
        EXPECT_EQ(scanner.screen.imageView()->image().size(), QSize(300, 200));
    }
}

TEST(ScannerScreen, ThePhotoAndFilePickersOpenOnEveryPictureTypeAndAPngIsTaken)
{
    test::TempFolder folder;
    const QString photo = folder.file(QStringLiteral("photo.png"));
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(photo));
    for (const bool files : {false, true}) {
        ShownScanner scanner;
        QTest::mouseClick(files ? scanner.screen.filesButton() : scanner.screen.photoLibraryButton(), Qt::LeftButton);
        QFileDialog* picker = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            picker = scanner.screen.findChild<QFileDialog*>();
            return picker && picker->isVisible();
        }));
        const QString chosen = picker->selectedNameFilter();
        for (const char* glob : {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.heic", "*.gif", "*.tiff", "*.pdf"})
            EXPECT_TRUE(chosen.contains(QLatin1String(glob))) << glob << " in " << chosen.toStdString();
        EXPECT_EQ(picker->nameFilters().last(), QStringLiteral("All Files (*)"));
        emit picker->filesSelected({photo});
        picker->close();
        EXPECT_EQ(scanner.screen.imageView()->image().size(), QSize(300, 200)) << (files ? "files" : "photos");
    }
}

TEST(ScannerScreen, OffersScanOnlyWhenAScannerIsFoundAndScansWithIt)
{
    ASSERT_TRUE(test::useSaneTestDevice(false));
    {
        ShownScanner scanner;
        ASSERT_TRUE(test::waitFor([&] { return scanner.screen.lookedForScanners(); }, 30000));
        EXPECT_FALSE(scanner.screen.scanButton()->isVisible());
        // The sources left stay together in the middle.
        const QWidget* sources = scanner.screen.scanOptionsView();
        EXPECT_NEAR(sources->geometry().center().y(), scanner.screen.rect().center().y(), 1);
        EXPECT_TRUE(sources->geometry().contains(scanner.screen.filesButton()->geometry().translated(sources->pos())));
    }
    ASSERT_TRUE(test::useSaneTestDevice(true));
    ShownScanner scanner;
    ASSERT_TRUE(test::waitFor([&] { return scanner.screen.scanButton()->isVisible(); }, 30000));
    const QWidget* sources = scanner.screen.scanOptionsView();
    EXPECT_TRUE(sources->geometry().contains(scanner.screen.filesButton()->geometry().translated(sources->pos())))
        << "the list grew to hold Scan as well";
    EXPECT_EQ(scanner.screen.scanButton()->y(), 0) << "Scan heads the sources";
    scanner.screen.scanButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return !scanner.screen.imageView()->image().isNull(); }, 60000));
    // The feeder's sheets, one below the other.
    const QImage page = scanner.screen.imageView()->image();
    EXPECT_GE(page.height(), 2 * page.width());
    EXPECT_FALSE(scanner.screen.scanOptionsView()->isVisible());
}

// Opened over a window as the program opens it: the sheet shows the bar, every source and the
// toolbar whole, and in a light program it keeps its own dark look from edge to edge.
TEST(ScannerScreen, OpensAtASizeThatShowsItAllAndStaysDarkInALightProgram)
{
    ASSERT_TRUE(test::useSaneTestDevice(false));
    pantry::Appearance::setup();
    platform::AppearanceState::shared().setDarkOverride(false);
    pantry::ViewControllerBase window;
    window.resize(1100, 760);
    window.show();
    auto* scanner = new ScannerViewController;
    window.present(scanner->wrappedForPresentation());
    QWidget* sheet = scanner->window();
    ASSERT_NE(sheet, &window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const QRect inside(QPoint(), sheet->size());
    const auto shownWhole = [&](QWidget* part) {
        return part->isVisible() && inside.contains(QRect(part->mapTo(sheet, QPoint()), part->size()));
    };
    for (QWidget* part : std::initializer_list<QWidget*>{scanner->photoLibraryButton(),
                                                         scanner->filesButton(), scanner->cancelButton(),
                                                         scanner->continueButton(), scanner->categoryToolbarItem()})
        EXPECT_TRUE(shownWhole(part)) << part->metaObject()->className() << " " << part->geometry().y();
    const QWidget* scanOptions = scanner->scanOptionsView();
    EXPECT_GE(scanOptions->mapTo(sheet, QPoint()).y() - scanner->mapTo(sheet, QPoint()).y(), scanOptions->height() / 4)
        << "the sources stand in the middle, not in a corner";

    // Text is light on this screen; a light band or button face is not.
    const QImage shot = sheet->grab().toImage();
    int light = 0;
    for (int y = 0; y < shot.height(); ++y) {
        int lightInRow = 0;
        for (int x = 0; x < shot.width(); ++x)
            lightInRow += QColor(shot.pixel(x, y)).lightness() > 200;
        EXPECT_LT(lightInRow, shot.width() / 2) << "a light line across the screen at y " << y;
        light += lightInRow;
    }
    EXPECT_LT(light, shot.width() * shot.height() / 100) << "light pixels: " << light;
    sheet->close();
    platform::AppearanceState::shared().setDarkOverride(std::nullopt);
}

TEST(RecipeFromScan, TheScanFillsANewRecipeAsIfTyped)
{
    test::FakeRecipeScreen* fake = nullptr;
    pantry::RecipeViewController* viewer = nullptr;
    struct Recipes : Content {
        test::FakeRecipeScreen* screen = new test::FakeRecipeScreen;
        pantry::RecipeViewController* viewer = new pantry::RecipeViewController(screen);
        int added = 0;
        ~Recipes() override { delete screen; }
        QString identifier() const override { return Id::recipes; }
        void newRecipe(bool) override
        {
            ++added;
            viewer->setPantry(nullptr, true);
            viewer->setEditingRecipe(true);
        }
        RecipeScreen* recipeController() const override { return screen; }
    };
    Recipes* section = nullptr;
    Content::registerSection(Content::Id::recipes, [&]() -> std::unique_ptr<Content> {
        auto made = std::make_unique<Recipes>();
        section = made.get();
        return made;
    });
    Content::reset();
    Content::recipes();
    ASSERT_TRUE(section);
    fake = section->screen;
    viewer = section->viewer;
    viewer->loadViewIfNeeded();
    viewer->setPantry(nullptr, true);

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    TextExtractor::Scan scan;
    scan.title = QStringLiteral("Tomato Soup");
    scan.ingredients = QStringLiteral("2 cups water\n1 onion");
    scan.image = pantry::Image(picture);
    openScanAsNewRecipe(scan);

    EXPECT_EQ(section->added, 1);
    EXPECT_EQ(&Content::current(), section);
    EXPECT_EQ(viewer->titleView()->string(), QStringLiteral("Tomato Soup"));
    EXPECT_EQ(viewer->recipe()->title(), QStringLiteral("Tomato Soup"));
    EXPECT_EQ(viewer->recipe()->ingredients(), QStringLiteral("2 cups water\n1 onion"));
    EXPECT_EQ(viewer->imagesView()->images().size(), 1);
    EXPECT_TRUE(viewer->hasEditingChanges());

    // A scan with only a picture adds it to those shown and changes no text.
    TextExtractor::Scan picturesOnly;
    QImage other(40, 30, QImage::Format_RGB32);
    other.fill(Qt::blue);
    picturesOnly.image = pantry::Image(other);
    viewer->notesView()->setString(QStringLiteral("kept"));
    apply(*viewer, picturesOnly);
    EXPECT_EQ(viewer->notesView()->string(), QStringLiteral("kept")) << "fields the scan lacks stay";
    EXPECT_EQ(viewer->imagesView()->images().size(), 2);
    EXPECT_EQ(viewer->titleView()->string(), QStringLiteral("Tomato Soup"));
    Q_UNUSED(fake);
    Content::reset();
    Content::registerSection(Content::Id::recipes, nullptr);
}

// The hint over a new page takes no click: the user's first drag draws, and closes it.
TEST(ScannerScreen, TheFirstDragOverANewPhotosHintDrawsARegionAndClosesTheHint)
{
    ASSERT_TRUE(test::useSaneTestDevice(false));
    pantry::ViewControllerBase window;
    window.resize(1100, 900);
    window.show();
    auto* screen = new ScannerViewController;
    window.present(screen->wrappedForPresentation());
    QWidget* sheet = screen->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_TRUE(screen->loadData(png(test::phonePhoto())));
    ASSERT_TRUE(test::waitFor([] { return shownHint() != nullptr; }));
    // As the desktop hands the pointer to the window: through the window, not to the page itself.
    QWindow* handle = sheet->windowHandle();
    const auto at = [&](double x, double y) {
        const QRectF frame = screen->imageView()->imageFrame();
        return screen->imageView()
            ->mapTo(sheet, QPointF(frame.x() + x * frame.width(), frame.y() + y * frame.height()))
            .toPoint();
    };
    const QPoint from = at(0.6, 0.7), to = at(0.8, 0.8);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, (from + to) / 2);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
    ASSERT_EQ(screen->imageView()->overlay()->regions().size(), 1);
    EXPECT_NEAR(screen->imageView()->overlay()->selectedRegion()->regionFrame.width(), 0.2, 0.01);
    EXPECT_TRUE(test::waitFor([] { return shownHint() == nullptr; })) << "the press closed the hint";

    // Escape closes a hint and nothing else.
    ASSERT_TRUE(screen->loadData(png(test::phonePhoto(2))));
    ASSERT_TRUE(test::waitFor([] { return shownHint() != nullptr; }));
    QTest::keyClick(handle, Qt::Key_Escape);
    EXPECT_TRUE(test::waitFor([] { return shownHint() == nullptr; }));
    EXPECT_TRUE(sheet->isVisible());
    sheet->close();
}

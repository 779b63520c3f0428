#include "framework/ui/ImagesView.h"
#include "framework/ui/Controls.h"
#include "framework/ui/ImageScan.h"
#include "framework/ui/ImagesLayout.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/ReadingPool.h"
#include "platform/ui/Animator.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/ShownAlert.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ThreadTime.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

Image picture(int width, int height, QColor color = Qt::red)
{
    return *Image::with(nimo::test::encodedPicture(width, height, "png", color));
}

struct Delegate : ImagesViewDelegate {
    int changes = 0;
    void imagesDidChange(ImagesView*) override { ++changes; }
};

// A strip inside a recipe column 375 wide.
struct Column {
    ColumnStackView column;
    ImagesView* strip = new ImagesView;
    QUndoStack undo;
    Delegate delegate;
    Column()
    {
        column.resize(375 + column.verticalScrollBar()->sizeHint().width(), 700);
        column.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        column.resize(375, 700);
        column.stackView()->addArrangedSubview(strip);
        strip->setUndoStack(&undo);
        strip->imagesDelegate = &delegate;
        column.show();
        QApplication::processEvents();
    }
};

} // namespace

TEST(ImagesLayout, ViewingHeightIsCappedByTheNaturalWidth)
{
    EXPECT_DOUBLE_EQ(ImagesLayout::viewingHeight(375, QSize(4000, 3000)), 281.25);
    EXPECT_DOUBLE_EQ(ImagesLayout::viewingHeight(375, QSize(100, 50)), 100);
    EXPECT_DOUBLE_EQ(ImagesLayout::viewingHeight(0, QSize(100, 50)), 0);
    EXPECT_DOUBLE_EQ(ImagesLayout::viewingHeight(375, QSize(0, 50)), 0);
}

TEST(ImagesLayout, EditingRowsAndTheDropGap)
{
    ImagesLayout::Input input;
    input.editing = true;
    input.naturalSizes = {QSize(200, 100), QSize(100, 100), QSize(100, 200)};
    ImagesLayout::Output out = ImagesLayout::layout(input);
    EXPECT_EQ(out.height, 100);
    EXPECT_EQ(out.widths, (QList<double>{200, 100, 50}));
    EXPECT_EQ(out.x, (QList<double>{0, 220, 340}));
    EXPECT_EQ(out.containerWidth, 350 + 60 + 120);
    EXPECT_EQ(out.topInset, 16);
    EXPECT_FALSE(out.dropIndex);

    // A drag from outside at x = 250 opens a 50-point gap before the second picture.
    input.draggingLocationX = 250;
    out = ImagesLayout::layout(input);
    EXPECT_EQ(out.dropIndex, 1);
    EXPECT_EQ(out.x, (QList<double>{0, 200 + 70 + 20, 200 + 90 + 100 + 20}));
    EXPECT_EQ(out.containerWidth, 350 + 60 + 90 + 120);
    // Past the last picture's middle the drop goes to the end.
    input.draggingLocationX = 1000;
    EXPECT_FALSE(ImagesLayout::layout(input).dropIndex);

    ImagesLayout::Input viewing;
    viewing.columnWidth = 375;
    viewing.naturalSizes = {QSize(4000, 3000), QSize(100, 50)};
    viewing.current = 1;
    out = ImagesLayout::layout(viewing);
    EXPECT_EQ(out.height, 100);
    EXPECT_EQ(out.x, (QList<double>{0, 133.33333333333334 + 1}));
}

TEST(ImagesLayout, StretchFollowsTheColumn)
{
    EXPECT_EQ(ImagesLayout::stretch(-50, 200, false).scale, 1.25);
    EXPECT_EQ(ImagesLayout::stretch(50, 200, false).translateY, 25);
    EXPECT_EQ(ImagesLayout::stretch(50, 200, true).translateY, 0);
    EXPECT_EQ(ImagesLayout::stretch(0, 200, false).scale, 1);
}

TEST(ImagesView, ViewingAndEditingGeometry)
{
    Column c;
    EXPECT_EQ(c.strip->height(), 0);
    c.strip->setEditing(true);
    EXPECT_EQ(c.strip->height(), 116);
    EXPECT_TRUE(c.strip->addImagesButton()->isVisible());
    EXPECT_EQ(c.strip->addImagesButton()->geometry(), QRect(0, 0, 100, 100));
    c.strip->setEditing(false);
    c.strip->setImages({picture(400, 300), picture(100, 50, Qt::blue)});
    EXPECT_EQ(c.strip->height(), 281);
    EXPECT_FALSE(c.strip->addImagesButton()->isVisible());
    EXPECT_EQ(c.strip->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(c.strip->pageControl()->currentPage(), 0);
    c.strip->snapToIndex(1);
    EXPECT_EQ(c.strip->height(), 100);
    EXPECT_EQ(c.strip->pageControl()->currentPage(), 1);
    // Two pictures page; one lets clicks through.
    EXPECT_FALSE(c.strip->testAttribute(Qt::WA_TransparentForMouseEvents));
    c.strip->setImages({picture(400, 300)});
    EXPECT_TRUE(c.strip->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Lines of pixels thousands long, viewed and edited: edited 100 high, a line is millions of
// pixels wide, yet the strip paints it from no more than its own pixels. Before: editing a
// 4000 x 1 picture drew 400,000 x 100 pixels whenever its size changed.
TEST(ImagesView, LinesOfPixelsPaintInMomentsViewedAndEdited)
{
    // Far above what a paint takes; only a blow-up reaches them.
    constexpr qint64 timeCeilingMs = 1000;
    constexpr qint64 memoryCeiling = 64LL * 1024 * 1024;
    Column c;
    for (const int n : {4000, 30000}) {
        for (const QSize line : {QSize(n, 1), QSize(1, n)}) {
            for (const bool gif : {true, false}) {
                c.strip->setImages({*Image::with(gif ? nimo::test::gifOnScreen(line, {1, 1})
                                                     : nimo::test::encodedPicture(line.width(), line.height()))});
                for (const bool editing : {false, true}) {
                    SCOPED_TRACE(QStringLiteral("%1 %2 x %3 %4")
                                     .arg(gif ? "GIF" : "PNG")
                                     .arg(line.width())
                                     .arg(line.height())
                                     .arg(editing ? "edited" : "viewed")
                                     .toStdString());
                    qint64 ms = 0;
                    const qint64 growth = nimo::test::peakResidentGrowth([&] {
                        ms = nimo::test::threadMilliseconds([&] {
                            c.strip->setEditing(editing);
                            QApplication::processEvents();
                            c.column.grab();
                        });
                    });
                    EXPECT_LT(ms, timeCeilingMs);
                    EXPECT_LE(growth, memoryCeiling) << growth / (1024 * 1024) << " MiB";
                }
            }
        }
    }
}

TEST(ImagesView, AppendingKeepsOnlyPicturesWithNewBytes)
{
    Column c;
    c.strip->setEditing(true);
    const Image red = picture(40, 30);
    c.strip->append({red}, true);
    EXPECT_EQ(c.undo.undoText(), localized::text("image.AddImage"));
    // Equal bytes are the same picture, whatever object holds them.
    c.strip->append({picture(40, 30)}, true);
    EXPECT_EQ(c.strip->images().size(), 1);
    EXPECT_EQ(c.undo.count(), 1);
    EXPECT_EQ(c.delegate.changes, 1);

    c.strip->append({picture(40, 30, Qt::green), picture(40, 30, Qt::green), picture(40, 30, Qt::blue)}, true);
    EXPECT_EQ(c.strip->images().size(), 3);
    EXPECT_EQ(c.undo.undoText(), localized::text("image.AddImages"));
    c.undo.undo();
    EXPECT_EQ(c.strip->images().size(), 1);
    c.undo.redo();
    EXPECT_EQ(c.strip->images().size(), 3);
    EXPECT_EQ(c.delegate.changes, 4);

    // Out of range: nothing happens.
    c.strip->deleteImage(7);
    c.strip->deleteImage(-1);
    c.strip->insert({picture(10, 10, Qt::yellow)}, 9);
    EXPECT_EQ(c.strip->images().size(), 3);
    c.strip->deleteImage(0);
    EXPECT_EQ(c.undo.undoText(), localized::text("image.DeleteImage"));
    EXPECT_EQ(c.strip->images().size(), 2);
}

TEST(ImagesView, DeleteBadgeRemovesItsPicture)
{
    Column c;
    c.strip->setEditing(true);
    c.strip->append({picture(40, 30), picture(40, 30, Qt::blue)}, false);
    EXPECT_EQ(c.undo.count(), 0);
    QApplication::processEvents();
    auto* first = c.strip->container()->imageViews.first();
    Button* badge = first->deleteImageButton();
    ASSERT_TRUE(badge->isVisible());
    QTest::mouseClick(badge, Qt::LeftButton);
    EXPECT_EQ(c.strip->images().size(), 1);
}

TEST(ImagesView, MovingAPictureInsideTheStrip)
{
    Column c;
    c.strip->setEditing(true);
    const QList<Image> three = {picture(100, 100), picture(100, 100, Qt::green), picture(100, 100, Qt::blue)};
    c.strip->setImages(three);
    auto* second = c.strip->container()->imageViews[1];
    c.strip->beginDragging(second, second->x());
    EXPECT_EQ(c.strip->images().size(), 2);
    c.strip->setDraggingLocationX(10000);
    c.strip->endDragging();
    ASSERT_EQ(c.strip->images().size(), 3);
    EXPECT_TRUE(c.strip->images()[2].isIdentical(three[1]));
    EXPECT_EQ(c.undo.undoText(), localized::text("image.MoveImage"));

    // Dropped where it was: no step.
    const int steps = c.undo.count();
    auto* last = c.strip->container()->imageViews[2];
    c.strip->beginDragging(last, last->x());
    c.strip->setDraggingLocationX(10000);
    c.strip->endDragging();
    EXPECT_EQ(c.undo.count(), steps);
}

TEST(ImagesView, DropsFromOtherProgramsGoWhereTheGapIs)
{
    Column c;
    platform::Animator::setAnimationsEnabled(false);
    c.strip->setEditing(true);
    EXPECT_TRUE(c.strip->acceptDrops());
    c.strip->setImages({picture(100, 100), picture(100, 100, Qt::green)});
    QMimeData data;
    data.setData("image/png", nimo::test::encodedPicture(60, 60, "png", Qt::blue));
    const QPoint between(110, 60);
    QDragEnterEvent enter(between, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.strip->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(between, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.strip->viewport(), &move);
    EXPECT_EQ(c.strip->container()->dropIndex, 1);
    QDropEvent drop(between, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.strip->viewport(), &drop);
    ASSERT_EQ(c.strip->images().size(), 3);
    EXPECT_EQ(c.strip->images()[1].naturalSize(), QSize(60, 60));
    EXPECT_FALSE(c.strip->draggingLocationX());

    // Not editing: refused.
    c.strip->setEditing(false);
    QDragEnterEvent refused(between, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.strip->viewport(), &refused);
    EXPECT_FALSE(c.strip->acceptDrops());
    platform::Animator::setAnimationsEnabled(true);
}

// Documents are read by the decoder program off the main thread: the event loop keeps turning
// while one that never ends is read, its failure is told, a page arrives as a picture, and a
// strip that closes first takes no late result.
TEST(ImagesView, DroppedDocumentsAreReadWhileTheScreenKeepsWorking)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto dropFile = [&](ImagesView* strip, const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file.fileName())});
        const QPoint at(300, 60);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip->viewport(), &drop);
    };
    platform::Animator::setAnimationsEnabled(false);
    Column c;
    c.strip->setEditing(true);
    c.strip->setImages({picture(100, 100)});
    {
        Column closing;
        closing.strip->setEditing(true);
        dropFile(closing.strip, QStringLiteral("closing.pdf"), nimo::test::selfReferencingPdf());
        EXPECT_TRUE(closing.strip->isReadingDocuments());
    }

    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    dropFile(c.strip, QStringLiteral("endless.pdf"), nimo::test::selfReferencingPdf());
    EXPECT_TRUE(c.strip->isReadingDocuments());
    EXPECT_EQ(c.strip->images().size(), 1);
    ASSERT_TRUE(nimo::test::waitFor([&] { return !c.strip->isReadingDocuments(); }, 60000));
    EXPECT_GT(ticks, 10) << "the event loop turned while the document was read";
    const auto told = nimo::test::shownAlert(&c.column);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->texts, QStringList{localized::text(QStringLiteral("image.NotRead"))});
    told->box->close();
    EXPECT_EQ(c.strip->images().size(), 1);

    const QByteArray page =
        nimo::test::pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
                           nimo::test::pdfStream({}, "0 0 1 rg 0 0 200 100 re f")});
    const int steps = c.undo.count();
    dropFile(c.strip, QStringLiteral("page.pdf"), page);
    ASSERT_TRUE(nimo::test::waitFor([&] { return !c.strip->isReadingDocuments(); }, 60000));
    ASSERT_EQ(c.strip->images().size(), 2);
    EXPECT_EQ(c.strip->images()[1].naturalSize(), QSize(200, 100));
    EXPECT_EQ(c.undo.count(), steps + 1);
    platform::readingPool().waitForDone();
    QApplication::processEvents();
    platform::Animator::setAnimationsEnabled(true);
}

// Qt's own image conversions on the window's thread hand their pieces to the global pool and
// wait for them: with that pool as small as on a machine of two cores, a conversion still
// returns while two documents are being read, whatever the machine.
TEST(ImagesView, TheWindowsOwnWorkDoesNotWaitForDocumentsBeingRead)
{
    QThreadPool* global = QThreadPool::globalInstance();
    const int threads = global->maxThreadCount();
    global->setMaxThreadCount(2);
    platform::Animator::setAnimationsEnabled(false);
    {
        Column first, second;
        for (ImagesView* strip : {first.strip, second.strip}) {
            strip->setEditing(true);
            strip->addEncoded({nimo::test::selfReferencingPdf()});
        }
        ASSERT_TRUE(nimo::test::waitFor([] { return platform::readingPool().activeThreadCount() == 2; }));
        QImage wide(2000, 2000, QImage::Format_RGB32);
        wide.fill(Qt::red);
        EXPECT_FALSE(wide.convertToFormat(QImage::Format_ARGB32_Premultiplied).isNull());
        EXPECT_FALSE(wide.scaled(1000, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).isNull());
        QApplication::processEvents();
        EXPECT_TRUE(first.strip->isReadingDocuments() && second.strip->isReadingDocuments())
            << "the conversions waited for the documents";
    }
    platform::readingPool().waitForDone();
    QApplication::processEvents();
    global->setMaxThreadCount(threads);
    platform::Animator::setAnimationsEnabled(true);
}

// A picture whose very header only the decoder program reads (SVG) joins the strip when that
// program is done, and a picture whose pixels only it draws (here the same SVG shown) is
// painted when they come: neither holds the window's thread meanwhile.
TEST(ImagesView, PicturesOnlyTheDecoderReadsJoinAndShowWhenDrawn)
{
    platform::Animator::setAnimationsEnabled(false);
    Column c;
    c.strip->setEditing(true);
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\">"
                           "<rect width=\"300\" height=\"200\" fill=\"#0000ff\"/></svg>";
    c.strip->addEncoded({svg});
    EXPECT_TRUE(c.strip->images().isEmpty());
    EXPECT_TRUE(c.strip->isReadingDocuments());
    ASSERT_TRUE(nimo::test::waitFor([&] { return c.strip->images().size() == 1; }));
    EXPECT_FALSE(c.strip->isReadingDocuments());

    c.strip->setEditing(false);
    auto* shown = c.strip->container()->imageViews.value(0);
    ASSERT_TRUE(shown);
    const auto blue = [&] {
        const QImage drawn = shown->grab().toImage();
        return !drawn.isNull() && drawn.pixelColor(drawn.rect().center()) == QColor(Qt::blue);
    };
    EXPECT_FALSE(blue()) << "drawn on the window's thread";
    EXPECT_TRUE(nimo::test::waitFor(blue));
    platform::Animator::setAnimationsEnabled(true);
}

TEST(ImagesView, PicturesTooLargeToDecodeAreRefused)
{
    // A PNG whose header claims 30,000 x 30,000 pixels.
    QByteArray huge = nimo::test::encodedPicture(1, 1, "png");
    const auto setBigEndian = [&huge](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            huge[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    setBigEndian(16, 30000);
    setBigEndian(20, 30000);
    QMimeData data;
    data.setData("image/png", huge);
    EXPECT_TRUE(ImagesView::imagesIn(&data).isEmpty());
}

TEST(ImagesView, AddMenuOffersWhatThisMachineHas)
{
    Column c;
    QApplication::clipboard()->setText("only text");
    std::unique_ptr<QMenu> menu(c.strip->addImagesMenu());
    QStringList titles;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->text().isEmpty() || action->text() == menu->title())
            continue;
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        titles.append(action->text());
    }
    // No camera here, no scanner installed: neither is offered.
    EXPECT_EQ(titles, (QStringList{localized::text(".PhotoLibrary"), localized::text(".Files")}));

    auto* mime = new QMimeData;
    mime->setData("image/png", nimo::test::encodedPicture(20, 20));
    QApplication::clipboard()->setMimeData(mime);
    std::unique_ptr<QMenu> withPaste(c.strip->addImagesMenu());
    EXPECT_EQ(withPaste->actions().last()->text(), localized::text(".Paste"));
    c.strip->setEditing(true);
    c.strip->addImagesFromPasteboard();
    EXPECT_EQ(c.strip->images().size(), 1);
}

// With a scanner installed, Scan leads the sources. The scan is presented over the window while
// the scanner works, and the pages it hands back join the edit that started it as one step, or
// nothing when it gives none.
TEST(ImagesView, ScannedPagesJoinAsOneStep)
{
    struct StandInScanner : DocumentScanning {
        std::function<void(QList<Image>)> pending;
        void scan(QWidget*, std::shared_ptr<const std::atomic<bool>>, std::function<void(QList<Image>)> done) override
        {
            pending = std::move(done);
        }
    };
    auto scanner = std::make_shared<StandInScanner>();
    DocumentScanning::setProvider(scanner);
    Column c;
    c.strip->setEditing(true);
    std::unique_ptr<QMenu> menu(c.strip->addImagesMenu());
    QAction* scan = nullptr;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !action->text().isEmpty() && action->text() != menu->title() && !scan)
            scan = action;
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->text(), localized::text(".Scan"));

    const QList<QList<Image>> scans = {{}, {picture(40, 30), picture(30, 40, Qt::blue), picture(50, 20, Qt::green)}};
    for (const QList<Image>& pages : scans) {
        SCOPED_TRACE(pages.size());
        scan->trigger();
        ASSERT_TRUE(scanner->pending);
        ASSERT_TRUE(c.strip->scan());
        QPointer<QDialog> sheet = c.strip->scan()->sheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(nimo::test::waitFor([&] { return sheet->isVisible(); })) << "nothing shows that the scanner works";
        EXPECT_TRUE(sheet->findChild<QLabel*>()->text().contains(localized::text("image.Scanning")));
        std::exchange(scanner->pending, nullptr)(pages);
        ASSERT_TRUE(nimo::test::waitFor([&] { return !c.strip->scan() && !sheet; }));
        EXPECT_EQ(c.strip->images().size(), pages.size());
        EXPECT_EQ(c.undo.count(), pages.isEmpty() ? 0 : 1);
    }
    EXPECT_EQ(c.undo.undoText(), localized::text("image.AddImages"));
    DocumentScanning::setProvider(nullptr);
}

// A scan belongs to the edit that started it: Cancel on its sheet, Escape, the edit ending or the
// window closing stops the scanner at once and takes the sheet away, and pages the scanner hands
// back after all join nothing, neither this edit nor the next.
TEST(ImagesView, AScanEndedFirstStopsTheScannerAndDropsItsPages)
{
    struct StandInScanner : DocumentScanning {
        std::function<void(QList<Image>)> pending;
        std::shared_ptr<const std::atomic<bool>> cancelled;
        void scan(QWidget*, std::shared_ptr<const std::atomic<bool>> stop,
                  std::function<void(QList<Image>)> done) override
        {
            cancelled = std::move(stop);
            pending = std::move(done);
        }
    };
    auto scanner = std::make_shared<StandInScanner>();
    DocumentScanning::setProvider(scanner);
    const struct {
        const char* name;
        std::function<void(Column&, QDialog* sheet)> end;
    } ends[] = {
        {"Cancel", [](Column&, QDialog* sheet) {
             QTest::mouseClick(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
         }},
        {"Escape", [](Column&, QDialog* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }},
        {"the edit ends", [](Column& c, QDialog*) { c.strip->setEditing(false); }},
        {"the window closes", [](Column& c, QDialog*) { c.column.close(); }},
    };
    for (const auto& each : ends) {
        SCOPED_TRACE(each.name);
        Column c;
        c.strip->setEditing(true);
        c.strip->addImagesFromScanner();
        ASSERT_TRUE(c.strip->scan() && scanner->pending);
        QPointer<QDialog> sheet = c.strip->scan()->sheet();
        ASSERT_TRUE(nimo::test::waitFor([&] { return sheet && sheet->isVisible(); }));
        each.end(c, sheet);
        EXPECT_TRUE(*scanner->cancelled) << "the scanner goes on";
        EXPECT_TRUE(nimo::test::waitFor([&] { return !sheet; })) << "the sheet stays";
        EXPECT_FALSE(c.strip->scan());
        // The next edit begins before the scanner, told to stop, hands back what it had.
        c.column.show();
        c.strip->setEditing(false);
        c.strip->setEditing(true);
        std::exchange(scanner->pending, nullptr)({picture(40, 30)});
        QApplication::processEvents();
        EXPECT_TRUE(c.strip->images().isEmpty());
        EXPECT_EQ(c.undo.count(), 0);
    }
    DocumentScanning::setProvider(nullptr);
}

TEST(ImagesView, ADraggedPictureIsOfferedAsTheTypeOfItsBytes)
{
    Column c;
    c.strip->setEditing(true);
    c.strip->setImages({*Image::with(nimo::test::encodedPicture(40, 30, "jpg")), picture(40, 30)});
    QApplication::processEvents();
    const auto& views = c.strip->container()->imageViews;
    ASSERT_EQ(views.size(), 2);
    const struct {
        int view;
        const char* type;
    } cases[] = {{0, "image/jpeg"}, {1, "image/png"}};
    for (const auto& each : cases) {
        std::unique_ptr<QMimeData> data(views[each.view]->dragData());
        const QStringList pictures = data->formats().filter(QStringLiteral("image/"));
        EXPECT_EQ(pictures, QStringList{QString::fromLatin1(each.type)});
        EXPECT_EQ(data->data(QString::fromLatin1(each.type)), *views[each.view]->image().originalData());
    }
}

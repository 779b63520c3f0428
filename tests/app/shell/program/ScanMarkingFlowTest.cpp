// A clean printed page opened through File › Scan Recipe › Files and marked with the pointer: the
// recogniser's lines and words reach the grouping in page units, and a tap or a drag marks the
// word groups they make. Words stand alone when their gaps are wider than half a word's height
// (measured across the page's width); lines set closer than two thirds of a word's height
// apart cluster into one block.
#include "app/scanner/ScannerViewController.h"
#include "app/scanner/TextExtractorImageView.h"
#include "app/scanner/TextUnits.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/FilePickers.h"
#include "tests/support/PointerDrags.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextPictures.h"

#include <QFileDialog>
#include <QFontMetricsF>
#include <QPainter>

using namespace nimo;

namespace {

const QStringList printedLines = {QStringLiteral("Scones"), QStringLiteral("200 g flour"),
                                  QStringLiteral("100 g butter"), QStringLiteral("3 apples")};

// The page as a printer sets it, 1200 by 1600 pixels: the lines in black 36-pixel type, the
// title at the top and the ingredients `pitch` pixels apart below it, with where each word's
// ink lies, by line and word.
struct PrintedPage {
    QImage image;
    QList<QList<QRect>> ink;

    explicit PrintedPage(int pitch) : image(1200, 1600, QImage::Format_RGB32)
    {
        image.fill(Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        const QFontMetricsF metrics(font, &image);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (qsizetype i = 0; i < printedLines.size(); ++i) {
            const double baseline = i == 0 ? 200 : 280 + (i - 1) * pitch;
            painter.drawText(QPointF(120, baseline), printedLines[i]);
            QList<QRect> words;
            qsizetype start = 0;
            for (const QString& word : printedLines[i].split(QLatin1Char(' '))) {
                const double x = 120 + metrics.horizontalAdvance(printedLines[i].left(start));
                const QRectF cell(x, baseline - metrics.ascent(), metrics.horizontalAdvance(word), metrics.height());
                words.append(cell.toAlignedRect());
                start += word.size() + 1;
            }
            ink.append(words);
        }
        painter.end();
        for (auto& words : ink)
            for (QRect& word : words)
                word = test::inkWithin(image, word.adjusted(-3, -3, 3, 3));
    }
};

class ScanMarkingFlow : public test::WholeProgram {
protected:
    // File › Scan Recipe, then Files, and the page's picture chosen in the dialog; the scanner
    // once its page has been read.
    ScannerViewController* openThroughFiles(const QString& picture)
    {
        if (!chooseFromMenuBar(QStringLiteral("File"), QStringLiteral("Scan Recipe")))
            return nullptr;
        auto* scanner = shownWidget<ScannerViewController>();
        EXPECT_TRUE(scanner);
        if (!scanner)
            return nullptr;
        QTest::mouseClick(scanner->filesButton(), Qt::LeftButton);
        auto* picker = shownWindow<QFileDialog>();
        EXPECT_TRUE(picker);
        if (!picker)
            return nullptr;
        test::chooseFiles(picker, {picture});
        const auto& overlay = scanner->imageView()->overlay();
        EXPECT_TRUE(test::waitFor([&] { return overlay->extractor() != nullptr; }, 120000)) << "the page was not read";
        settle();
        return scanner;
    }

    // A point or a box of the page, in pixels of its picture, in the scanner's window.
    static QPoint inWindow(ScannerViewController* scanner, QPointF page)
    {
        const QRectF frame = scanner->imageView()->imageFrame();
        const QPointF view(frame.x() + page.x() / 1200 * frame.width(), frame.y() + page.y() / 1600 * frame.height());
        return scanner->imageView()->mapTo(scanner->window(), view.toPoint());
    }
    static QRectF inView(ScannerViewController* scanner, const QRect& page)
    {
        const QRectF frame = scanner->imageView()->imageFrame();
        return QRectF(frame.x() + page.x() / 1200.0 * frame.width(), frame.y() + page.y() / 1600.0 * frame.height(),
                      page.width() / 1200.0 * frame.width(), page.height() / 1600.0 * frame.height());
    }

    // A click of the pointer on the page, as the system delivers it to the widget under it.
    static void tap(ScannerViewController* scanner, QPoint inWindow)
    {
        QWidget* window = scanner->window();
        QWidget* target = window->childAt(inWindow);
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, inWindow));
        settle();
    }

    static QRectF markedFrame(ScannerViewController* scanner)
    {
        const auto& region = scanner->imageView()->overlay()->selectedRegion();
        EXPECT_TRUE(region) << "nothing is marked";
        return region ? region->frame : QRectF();
    }

    test::TempFolder files;
};

// Whether the marked frame is the box around the given ink, to within a pixel of the page.
void expectFrameAround(const QRectF& marked, const QRectF& ink, double pagePixel)
{
    const double slack = 2 * pagePixel;
    EXPECT_NEAR(marked.left(), ink.left(), slack);
    EXPECT_NEAR(marked.top(), ink.top(), slack);
    EXPECT_NEAR(marked.right(), ink.right(), slack);
    EXPECT_NEAR(marked.bottom(), ink.bottom(), slack);
}

TEST_F(ScanMarkingFlow, theRecognisedWordsReachTheGroupingAndATapOrADragMarksTheirGroups)
{
    resize(wide, 900);
    const PrintedPage page(100);
    const QString picture = files.file(QStringLiteral("Scones.png"));
    ASSERT_TRUE(page.image.save(picture));
    ScannerViewController* scanner = openThroughFiles(picture);
    ASSERT_TRUE(scanner);
    const auto extractor = scanner->imageView()->overlay()->extractor();

    // One text block per printed line, its words with their own boxes in page units, the
    // first word of each block flagged.
    ASSERT_EQ(extractor->blocks().size(), printedLines.size());
    for (qsizetype line = 0; line < printedLines.size(); ++line) {
        SCOPED_TRACE(printedLines[line].toStdString());
        const auto& block = extractor->blocks()[line];
        EXPECT_EQ(block->string(), printedLines[line]);
        const auto& words = block->words();
        ASSERT_EQ(words.size(), page.ink[line].size());
        for (qsizetype w = 0; w < words.size(); ++w) {
            EXPECT_EQ(words[w]->string(), printedLines[line].split(QLatin1Char(' '))[w]);
            EXPECT_EQ(words[w]->first(), w == 0);
            const QRectF bounds = words[w]->rect().bounds();
            const QRect& ink = page.ink[line][w];
            EXPECT_NEAR(bounds.left() * 1200, ink.left(), 2) << words[w]->string().toStdString();
            EXPECT_NEAR(bounds.top() * 1600, ink.top(), 2) << words[w]->string().toStdString();
            EXPECT_NEAR(bounds.right() * 1200, ink.right() + 1, 2) << words[w]->string().toStdString();
            EXPECT_NEAR(bounds.bottom() * 1600, ink.bottom() + 1, 2) << words[w]->string().toStdString();
        }
    }
    // The gaps between the words (about 16 pixels) are wider than half their height across the
    // page's width (about 10 pixels), and the lines 100 pixels apart: every word is a group.
    ASSERT_EQ(extractor->wordGroups().size(), extractor->words().size());
    for (const auto& group : extractor->wordGroups())
        EXPECT_EQ(group->textBlocks().size(), 1) << group->string().toStdString();

    const double pagePixel = scanner->imageView()->imageFrame().width() / 1200;
    {
        SCOPED_TRACE("a tap on the g of the first ingredient");
        const QRect g = page.ink[1][1];
        tap(scanner, inWindow(scanner, QRectF(g).center()));
        expectFrameAround(markedFrame(scanner), inView(scanner, g), pagePixel);
    }
    {
        SCOPED_TRACE("a drag from the title to the 200 of the first ingredient");
        const QRect title = page.ink[0][0];
        const QRect amount = page.ink[1][0];
        test::drag(scanner->window(),
                   {inWindow(scanner, QRectF(title).center()), inWindow(scanner, QRectF(amount).center())});
        settle();
        expectFrameAround(markedFrame(scanner), inView(scanner, title.united(amount)), pagePixel);
    }
}

TEST_F(ScanMarkingFlow, linesSetAtTheTypesOwnSpacingAreMarkedAsOneBlock)
{
    resize(wide, 900);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(36);
    const PrintedPage page(qRound(QFontMetricsF(font).lineSpacing()));
    const QString picture = files.file(QStringLiteral("Scones.png"));
    ASSERT_TRUE(page.image.save(picture));
    ScannerViewController* scanner = openThroughFiles(picture);
    ASSERT_TRUE(scanner);

    const QRect g = page.ink[1][1];
    tap(scanner, inWindow(scanner, QRectF(g).center()));
    QRect list;
    for (qsizetype line = 1; line < page.ink.size(); ++line)
        for (const QRect& word : page.ink[line])
            list = list.united(word);
    const double pagePixel = scanner->imageView()->imageFrame().width() / 1200;
    expectFrameAround(markedFrame(scanner), inView(scanner, list), pagePixel);
}

} // namespace

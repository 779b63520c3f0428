// The scanner as `make screens` draws it: choosing a source, and a page with marked regions.
#include "screens/Gallery.h"

#include "app/scanner/ScannerViewController.h"
#include "app/scanner/TextExtractorImageView.h"
#include "framework/ui/Image.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

using namespace nimo;

namespace {

using TextType = Region::TextType;

// A cookbook page: a title, a short introduction, ingredients and steps.
QImage cookbookPage()
{
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(QColor(250, 248, 242));
    QPainter painter(&page);
    painter.setPen(QColor(30, 30, 30));
    QFont title(QStringLiteral("DejaVu Serif"));
    // Sizes in pixels, not points, keep the text independent of the resolution; the marked regions
    // depend on where it lands.
    title.setPixelSize(64);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QPointF(110, 190), QStringLiteral("Tomato Soup"));
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(30);
    painter.setFont(body);
    const QStringList intro = {QStringLiteral("A warming soup for cold evenings, made with"),
                               QStringLiteral("ripe tomatoes and a little basil.")};
    const QStringList ingredients = {QStringLiteral("1 kg ripe tomatoes"), QStringLiteral("1 onion"),
                                     QStringLiteral("2 cloves garlic"),    QStringLiteral("500 ml vegetable stock"),
                                     QStringLiteral("1 tbsp olive oil"),   QStringLiteral("a few basil leaves")};
    const QStringList steps = {
        QStringLiteral("1. Chop the onion and the garlic and soften them"),
        QStringLiteral("in the oil for five minutes."), QStringLiteral("2. Add the tomatoes and the stock and simmer"),
        QStringLiteral("for twenty minutes."), QStringLiteral("3. Blend until smooth, season and serve with basil.")};
    // The baseline of the next line. The introduction takes 290 and 334, the ingredients 438 to
    // 658 and the steps 762 to 938. The regions screen marks these places by fixed fractions, so a
    // change in lines or spacing has to be carried over there.
    double y = 290;
    for (const QString& line : intro) {
        painter.drawText(QPointF(110, y), line);
        y += 44;
    }
    y += 60;
    for (const QString& line : ingredients) {
        painter.drawText(QPointF(110, y), line);
        y += 44;
    }
    y += 60;
    for (const QString& line : steps) {
        painter.drawText(QPointF(110, y), line);
        y += 44;
    }
    return page;
}

// Returns the wrapper to show, not the scanner, so a caller that goes on working with the scanner
// has to keep its own pointer.
QWidget* scannerScreen(ScannerViewController* scanner)
{
    auto* navigation = scanner->wrappedForPresentation();
    scanner->loadViewIfNeeded();
    return navigation;
}

// Marks a region over the part of the page (in page units) and gives it the type.
void mark(ScannerViewController* scanner, const QRectF& part, TextType type)
{
    const auto& overlay = scanner->imageView()->overlay();
    const QRectF frame = scanner->imageView()->imageFrame();
    // With a frame starting at x 20 and 400 wide, the fraction 0.07 lands at 20 + 28 = 48. The
    // frame is read at each call, so marking has to wait until the image is laid out.
    const auto at = [&](double x, double y) {
        return QPointF(frame.x() + x * frame.width(), frame.y() + y * frame.height());
    };
    overlay->beginRegion(at(part.left(), part.top()));
    overlay->updateRegion(at(part.right(), part.bottom()));
    overlay->endRegion();
    // Names no region: it acts on the overlay's selection, so it has to follow the drawing
    // directly.
    overlay->setSelectedType(type);
}

// Constructed with the program's globals, when there is no QApplication yet, so it is given a
// function that builds the widgets and not the widgets themselves.
const screens::Registration sources("scanner-sources", [](QSize) { return scannerScreen(new ScannerViewController); });

const screens::Registration regions("scanner-regions", [](QSize) {
    auto* scanner = new ScannerViewController;
    QWidget* screen = scannerScreen(scanner);
    scanner->setImage(pantry::Image(cookbookPage()));
    // Regions go on once the page has its place on the screen.
    QTimer::singleShot(0, scanner, [scanner] {
        // On the page 1754 pixels high, 0.40 to 0.55 is about 702 to 965, around the steps, and
        // 0.225 to 0.385 is about 395 to 675, around the ingredients. The scanner is the timer's
        // context, so nothing runs if it is deleted first.
        mark(scanner, QRectF(0.07, 0.40, 0.8, 0.15), TextType::instructions);
        mark(scanner, QRectF(0.07, 0.225, 0.4, 0.16), TextType::ingredients);
        mark(scanner, QRectF(0.07, 0.06, 0.4, 0.07), TextType::title);
    });
    return screen;
});

} // namespace

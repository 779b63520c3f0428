#include "app/scanner/PageImages.h"

#include "framework/ui/Image.h"
#include "platform/dispatch/Queue.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/vision/TextRecognition.h"

#include <QCoreApplication>
#include <QPainter>
#include <cmath>
#include <functional>

namespace nimo::PageImages {

Limits Limits::standard()
{
    return {platform::Vision::TextRecognizer::maximumImageSide, pantry::Image::maxDecodedPixels, 20};
}

namespace {

// Where each page goes in the stack: pages keep their sizes (times one scale, below 1 only
// when the first page alone would break a limit) and follow each other with the gap after each.
struct Stack {
    QSize size;
    QList<QRect> pages;
};

Stack stack(const QList<QSizeF>& sizes, int gap, const Limits& limits)
{
    double width = 0;
    for (const QSizeF& s : sizes)
        width = std::max(width, s.width());
    const double first = sizes.first().height();
    const double scale = std::min({1.0, limits.maxSide / width, (limits.maxSide - gap) / first,
                                   std::sqrt(double(limits.maxPixels) / (width * (first + gap)))});
    Stack result;
    result.size.setWidth(std::max(1, int(width * scale)));
    int y = 0;
    for (const QSizeF& s : sizes) {
        const QSize page(std::max(1, int(s.width() * scale)), std::max(1, int(s.height() * scale)));
        const int bottom = y + page.height() + gap;
        const bool fits = bottom <= limits.maxSide && qint64(result.size.width()) * bottom <= limits.maxPixels &&
                          result.pages.size() < limits.maxPages;
        if (!fits && !result.pages.isEmpty())
            break;
        result.pages.append(QRect(QPoint(0, y), page));
        y = bottom;
    }
    result.size.setHeight(y);
    return result;
}

QImage draw(const Stack& stack, const std::function<QImage(qsizetype, QSize)>& page)
{
    QImage canvas(stack.size, QImage::Format_RGB32);
    if (canvas.isNull())
        return {};
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qsizetype i = 0; i < stack.pages.size(); ++i)
        painter.drawImage(stack.pages[i], page(i, stack.pages[i].size()));
    return canvas;
}

// The pages of a document that can be drawn, with their sizes at two pixels per point.
struct PdfPageList {
    QList<int> pages;
    QList<QSizeF> sizes;
};

PdfPageList drawablePdfPages(const platform::Pdf::Document& document)
{
    PdfPageList list;
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF points = document.pagePointSize(i);
        if (points.isEmpty())
            continue;
        list.pages.append(i);
        list.sizes.append(points * 2);
    }
    return list;
}

platform::Result<QImage> picture(const QByteArray& data)
{
    const auto image = pantry::Image::with(data);
    const QImage pixels = image ? image->bitmap() : QImage();
    if (pixels.isNull())
        return platform::Error{QStringLiteral("The picture could not be read."), notPicture};
    return pixels;
}

platform::Queue& pdfQueue()
{
    static const std::shared_ptr<platform::Queue> queue = [] {
        auto made = platform::Queue::serial(QStringLiteral("pdf pages"));
        // A document still being drawn at exit would report to a main queue already gone.
        qAddPostRoutine([] { pdfQueue().sync([] {}); });
        return made;
    }();
    return *queue;
}

} // namespace

platform::Result<QImage> pdfPages(const QByteArray& data, const Limits& limits)
{
    const auto document = pantry::Data::isPDF(data) ? platform::Pdf::Document::load(data) : nullptr;
    if (!document)
        return platform::Error{QStringLiteral("The file is not a PDF document."), notPDF};
    const PdfPageList list = drawablePdfPages(*document);
    if (list.pages.isEmpty())
        return platform::Error{QStringLiteral("The PDF document has no pages to show."), noPages};
    const Stack layout = stack(list.sizes, 10, limits);
    QList<QSize> sizes;
    for (const QRect& page : layout.pages)
        sizes.append(page.size());
    const QList<QImage> pages = document->render(list.pages.mid(0, sizes.size()), sizes);
    if (pages.size() != sizes.size())
        return platform::Error{QStringLiteral("The PDF document could not be read."), noPages};
    QImage image = draw(layout, [&](qsizetype i, QSize) { return pages[i]; });
    if (image.isNull())
        return platform::Error{QStringLiteral("The PDF document has no pages to show."), noPages};
    return image;
}

void drawPages(const QByteArray& data, std::function<bool()> stillWanted,
               std::function<void(platform::Result<QImage>)> completion)
{
    pdfQueue().async([data, stillWanted = std::move(stillWanted), completion = std::move(completion)] {
        if (!stillWanted())
            return;
        auto pages = std::make_shared<platform::Result<QImage>>(pantry::Data::isPDF(data) ? pdfPages(data)
                                                                                           : picture(data));
        platform::Queue::main().async([pages, completion] { completion(std::move(*pages)); });
    });
}

QImage scanPages(const QList<QImage>& pages, const Limits& limits)
{
    QList<QImage> drawn;
    QList<QSizeF> sizes;
    for (const QImage& page : pages) {
        if (page.isNull())
            continue;
        drawn.append(page);
        sizes.append(page.size());
    }
    if (drawn.isEmpty())
        return {};
    return draw(stack(sizes, 0, limits), [&](qsizetype i, QSize) { return drawn[i]; });
}

} // namespace nimo::PageImages

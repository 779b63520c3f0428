#include "platform/pdf/PdfDocument.h"

#include "platform/sandbox/Sandbox.h"

#include <QPainter>

namespace platform::Pdf {

// The document is read in the decoder program, once for its page sizes and again for each
// page drawn: a page tree that loops or a page that swells ends there, not here.
struct Document::State {
    QByteArray bytes;
    QList<QSizeF> sizes;
};

namespace {

// The decoder draws a page transparent where it puts nothing; a page is paper, and a picture
// format without transparency (JPEG) would make those parts black. The white goes under the
// page in its own pixels, so a large page is not held twice.
void putOnPaper(QImage& page)
{
    if (!page.hasAlphaChannel())
        return;
    if (page.format() != QImage::Format_ARGB32_Premultiplied)
        page.convertTo(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&page);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.fillRect(page.rect(), Qt::white);
    painter.end();
    page.convertTo(QImage::Format_RGB32);
}

} // namespace

Document::Document(std::unique_ptr<State> state) : state_(std::move(state))
{
}

Document::~Document() = default;

std::unique_ptr<Document> Document::load(const QByteArray& bytes)
{
    auto sizes = Sandbox::pdfPageSizes(bytes);
    if (!sizes || sizes->isEmpty())
        return nullptr;
    auto state = std::make_unique<State>();
    state->bytes = bytes;
    state->sizes = std::move(*sizes);
    return std::unique_ptr<Document>(new Document(std::move(state)));
}

int Document::pageCount() const
{
    return int(state_->sizes.size());
}

QSizeF Document::pagePointSize(int page) const
{
    const QSizeF size = state_->sizes.value(page);
    return size.width() > 0 && size.height() > 0 ? size : QSizeF();
}

QImage Document::render(int page, const QSize& pixels) const
{
    return render(QList<int>{page}, QList<QSize>{pixels}).value(0);
}

QList<QImage> Document::render(const QList<int>& pages, const QList<QSize>& pixels) const
{
    QList<Sandbox::Page> asked;
    for (qsizetype i = 0; i < pages.size() && i < pixels.size(); ++i) {
        if (pixels[i].isEmpty() || pages[i] < 0 || pages[i] >= pageCount())
            return {};
        asked.append({pages[i], pixels[i]});
    }
    if (asked.isEmpty())
        return {};
    QList<QImage> drawn = Sandbox::pdfPages(state_->bytes, asked).valueOr({});
    for (QImage& page : drawn)
        putOnPaper(page);
    return drawn;
}

} // namespace platform::Pdf

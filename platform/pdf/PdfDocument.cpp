#include "platform/pdf/PdfDocument.h"

#include <QBuffer>
#include <QPdfDocument>

namespace platform::Pdf {

struct Document::State {
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument pdf;
};

Document::Document(std::unique_ptr<State> state) : state_(std::move(state))
{
}

Document::~Document() = default;

std::unique_ptr<Document> Document::load(const QByteArray& bytes)
{
    auto state = std::make_unique<State>();
    state->bytes = bytes;
    state->buffer.setBuffer(&state->bytes);
    if (!state->buffer.open(QIODevice::ReadOnly))
        return nullptr;
    state->pdf.load(&state->buffer);
    if (state->pdf.status() != QPdfDocument::Status::Ready || state->pdf.pageCount() < 1)
        return nullptr;
    return std::unique_ptr<Document>(new Document(std::move(state)));
}

int Document::pageCount() const
{
    return state_->pdf.pageCount();
}

QSizeF Document::pagePointSize(int page) const
{
    const QSizeF size = state_->pdf.pagePointSize(page);
    return size.width() > 0 && size.height() > 0 ? size : QSizeF();
}

QImage Document::render(int page, const QSize& pixels) const
{
    if (pixels.isEmpty())
        return {};
    return state_->pdf.render(page, pixels);
}

} // namespace platform::Pdf

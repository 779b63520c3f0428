#include "platform/pdf/PdfPage.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QSizeF>

namespace platform::Pdf {

QImage firstPage(const QByteArray& document, int maxSide)
{
    QByteArray bytes = document;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QPdfDocument pdf;
    pdf.load(&buffer);
    if (pdf.status() != QPdfDocument::Status::Ready || pdf.pageCount() < 1)
        return {};
    const QSizeF points = pdf.pagePointSize(0);
    if (!(points.width() >= 1 && points.height() >= 1) || maxSide < 1)
        return {};
    QSizeF pixels = points;
    if (pixels.width() > maxSide || pixels.height() > maxSide)
        pixels = pixels.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    const QSize size(qMax(1, qRound(pixels.width())), qMax(1, qRound(pixels.height())));
    return pdf.render(0, size);
}

} // namespace platform::Pdf

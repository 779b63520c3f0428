#include "platform/pdf/PdfPage.h"

#include "platform/pdf/PdfDocument.h"

namespace platform::Pdf {

QImage firstPage(const QByteArray& document, int maxSide)
{
    const auto pdf = Document::load(document);
    if (!pdf)
        return {};
    const QSizeF points = pdf->pagePointSize(0);
    if (!(points.width() >= 1 && points.height() >= 1) || maxSide < 1)
        return {};
    QSizeF pixels = points;
    if (pixels.width() > maxSide || pixels.height() > maxSide)
        pixels = pixels.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    const QSize size(qMax(1, qRound(pixels.width())), qMax(1, qRound(pixels.height())));
    return pdf->render(0, size);
}

} // namespace platform::Pdf

#pragma once

#include <QImage>

class QByteArray;

namespace platform::Pdf {

// The first page of a PDF document drawn at its media box size, one pixel per point, scaled
// down to fit within maxSide pixels on each side. A null image when the bytes are not a
// readable document with at least one page of a usable size.
QImage firstPage(const QByteArray& document, int maxSide);

} // namespace platform::Pdf

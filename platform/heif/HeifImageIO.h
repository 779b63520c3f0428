#pragma once

#include <QByteArray>

// Qt reads HEIC/HEIF pictures (phone photos) through a handler of ours over libheif, which
// is registered with Qt's picture readers as the library loads: every QImageReader of the
// program decodes them like any other format, with the same size checks and scaled reads.
namespace platform::Heif {

// True when the bytes start like a HEIF file that libheif can read.
bool canRead(const QByteArray& head);

} // namespace platform::Heif

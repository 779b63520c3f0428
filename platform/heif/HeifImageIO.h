#pragma once

#include <QByteArray>

// Qt reads HEIC/HEIF and AVIF pictures (phone photos) through a handler of ours over libheif,
// which is registered with Qt's picture readers as the library loads. The program reads only
// their headers with it; their pixels, whose size the coded data and grids decide whatever
// the header claims, are decoded by the same handler in the decoder program
// (platform/sandbox), with the same scaled reads.
namespace platform::Heif {

// True when the bytes start like a HEIF file that libheif can read.
bool canRead(const QByteArray& head);

} // namespace platform::Heif

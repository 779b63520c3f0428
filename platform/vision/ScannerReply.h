#pragma once

#include <QtGlobal>

// What the scanner program writes back: records, each its kind and its body as a byte array,
// the last one `end`. A page's body is a picture (sandbox/Framing.h), a device's its name,
// vendor and model, an error's its code and message.
namespace platform::Vision::ScannerReply {

enum Kind : qint32 { device = 1, page, error, end };

// A page larger than this, as the scanner sends it or drawn, is refused rather than passed on.
constexpr qint64 maximumPageBytes = 512LL * 1024 * 1024;

} // namespace platform::Vision::ScannerReply

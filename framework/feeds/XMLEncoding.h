#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>

namespace pantry::XMLEncoding {

// An XML document as the parser reads it: UTF-8, or a single-byte encoding that the parser
// maps itself. Other encodings are converted to UTF-8 here.
struct Prepared {
    QByteArray bytes;              // the input's own buffer unless it was converted
    qsizetype start = 0;           // the first byte after a byte order mark
    QByteArray encoding = "UTF-8"; // the name to force on the parser
    bool utf8 = true;              // false: one byte per character, as `map` gives them
    std::array<int, 256> map{};    // the character of each byte, U+FFFD for undefined bytes

    QByteArrayView view() const { return QByteArrayView(bytes).sliced(start); }
};

// Finds the document's encoding from its byte order mark, else from the pattern of its first
// bytes (UTF-16 and UTF-32 without a mark), else from the name its XML declaration gives (an
// ASCII-compatible byte pattern wins over a declared UTF-16 or UTF-32). A name that ICU does
// not know reads as UTF-8; ISO-8859-1 and ASCII read as windows-1252, GB2312 as GBK and
// EUC-KR as its Windows superset, as browsers do. Bytes that are not valid in the encoding
// become U+FFFD.
Prepared prepare(const QByteArray& document);

} // namespace pantry::XMLEncoding

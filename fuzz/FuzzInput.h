#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Fuzz bytes as text: the first byte picks UTF-8 or raw UTF-16 units, so that invalid
// UTF-16 (lone surrogates) reaches the parsers too.
inline QString fuzzText(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QString();
    const bool utf16 = data[0] & 1;
    ++data;
    --size;
    if (utf16)
        return QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

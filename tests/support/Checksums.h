#pragma once

#include <QByteArray>

namespace nimo::test {

// The CRC-32 that gzip and PNG files carry, for building such files by hand.
inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void appendLittleEndian(QByteArray& out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

// The bytes as a gzip file: qCompress gives a four-byte length, then a zlib stream whose two
// bytes of header and four of checksum gzip replaces with its own.
inline QByteArray gzip(const QByteArray& data)
{
    const QByteArray zlib = qCompress(data).mid(4);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out.append(zlib.mid(2, zlib.size() - 6));
    appendLittleEndian(out, crc32(data));
    appendLittleEndian(out, quint32(data.size()));
    return out;
}

} // namespace nimo::test

#pragma once

// Pictures and documents made to cost a reader as much as they can, built here rather than
// kept in the repository.

#include "tests/support/Checksums.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>
#include <algorithm>

namespace nimo::test {

// A PDF of the objects (numbered from 1; the first is the catalog) with a correct cross-
// reference table, padded past the 1024 bytes a PDF must have.
inline QByteArray pdfOf(const QList<QByteArray>& objects)
{
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    while (pdf.size() < 1100)
        pdf += "% padding to make the document long enough\n";
    const qsizetype table = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

inline QByteArray pdfStream(const QByteArray& dictionary, const QByteArray& content)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
           "\nendstream";
}

// A page tree whose only kid is itself.
inline QByteArray selfReferencingPdf()
{
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"});
}

// One page `side` points each way drawing a form that draws the next form `fanout` times,
// `levels` deep, each form a transparency group at half opacity: the drawing multiplies with
// each level, and every group needs a bitmap of its own while its inner groups are drawn.
inline QByteArray pdfOfNestedForms(int levels, int fanout, int side = 600)
{
    const QByteArray box = "[0 0 " + QByteArray::number(side) + " " + QByteArray::number(side) + "]";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Resources << /XObject << /F 5 0 R >> >> "
        "/Contents 4 0 R >>",
        pdfStream({}, "/F Do"),
    };
    for (int level = 0; level < levels; ++level) {
        const bool last = level == levels - 1;
        QByteArray content = "/G gs ";
        for (int i = 0; i < fanout; ++i)
            content += last ? "0 0 m 600 600 l 600 0 l f " : "/F Do ";
        const QByteArray inner = last ? QByteArray() : " /XObject << /F " + QByteArray::number(objects.size() + 2) + " 0 R >>";
        objects.append(pdfStream("/Type /XObject /Subtype /Form /BBox " + box + " /Group << /S /Transparency >> "
                                 "/Resources << /ExtGState << /G << /ca 0.5 /CA 0.5 >> >>" + inner + " >>",
                                 content));
    }
    return pdfOf(objects);
}

// A progressive JPEG of the size whose last scan is repeated until there are `scans`: each
// scan passes over the whole picture again.
inline QByteArray progressiveJpegOfScans(const QSize& size, int scans)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    const qsizetype last = jpeg.lastIndexOf("\xff\xda");
    const QByteArray scan = jpeg.mid(last, jpeg.size() - 2 - last);
    QByteArray out = jpeg.left(jpeg.size() - 2);
    for (qsizetype written = jpeg.count("\xff\xda"); written < scans; ++written)
        out += scan;
    return out + "\xff\xd9";
}

// The JPEG with one stray byte before its first scan, which a JPEG reader skips.
inline QByteArray withStrayByteBeforeFirstScan(QByteArray jpeg)
{
    return jpeg.insert(jpeg.indexOf("\xff\xda"), '\0');
}

// A progressive JPEG whose frame claims `size` and `components` (three, or four as in CMYK)
// over the coded data of a 16 x 16 picture, with `scans` scans that hold no data: each still
// passes over every block the frame claims.
inline QByteArray progressiveJpegClaiming(const QSize& size, int scans, int components = 3)
{
    const QByteArray small = progressiveJpegOfScans(QSize(16, 16), 1);
    const auto byte = [&](qsizetype i) { return quint8(small[i]); };
    QByteArray out = small.left(2);
    QByteArray scan;
    qsizetype at = 2;
    while (at + 4 <= small.size() && byte(at + 1) != 0xd9) {
        const quint8 marker = byte(at + 1);
        QByteArray segment = small.mid(at, 2 + (byte(at + 2) << 8 | byte(at + 3)));
        at += segment.size();
        if (marker == 0xc2) {
            segment[5] = char(size.height() >> 8), segment[6] = char(size.height());
            segment[7] = char(size.width() >> 8), segment[8] = char(size.width());
            // Components past the three coded ones, each sampled at full size from the first
            // quantisation table.
            for (int component = 4; component <= components; ++component)
                segment += QByteArray(1, char(component)) + QByteArray("\x11\x00", 2);
            segment[9] = char(std::max(components, 3));
            segment[2] = char((segment.size() - 2) >> 8), segment[3] = char(segment.size() - 2);
        }
        if (marker != 0xda) {
            out += segment;
            continue;
        }
        // The last scan's header is kept; every scan's coded data, up to the next marker, is not.
        scan = segment;
        while (at + 1 < small.size() && !(byte(at) == 0xff && byte(at + 1) != 0))
            ++at;
    }
    for (int i = 0; i < scans; ++i)
        out += scan;
    return out + "\xff\xd9";
}

// A GIF of one `frame` on a logical screen of `screen`, which its reader draws whole.
inline QByteArray gifOnScreen(const QSize& screen, const QSize& frame)
{
    const auto little = [](int value) { return QByteArray(1, char(value)) + char(value >> 8); };
    // A global table of two colours, then the frame at the top left, its pixels one code.
    return "GIF89a" + little(screen.width()) + little(screen.height()) + QByteArray("\x80\x00\x00", 3) +
           QByteArray("\x00\x00\x00\xff\xff\xff", 6) + "," + little(0) + little(0) + little(frame.width()) +
           little(frame.height()) + QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
}

namespace detail {

inline QByteArray pngChunk(const char* type, const QByteArray& body)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(body.size()), out.data());
    const QByteArray typed = QByteArray(type, 4) + body;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(typed), crc.data());
    return out + typed + crc;
}

} // namespace detail

// An MNG animation whose one frame is a JNG picture (JPEG data in PNG-like chunks) holding
// the JPEG.
inline QByteArray mngHoldingJpeg(const QByteArray& jpeg, const QSize& size)
{
    using detail::pngChunk;
    const auto number = [](quint32 value) {
        QByteArray out(4, '\0');
        qToBigEndian(value, out.data());
        return out;
    };
    const QByteArray frame = number(quint32(size.width())) + number(quint32(size.height()));
    const QByteArray mhdr = frame + number(1000) + number(1) + number(1) + number(0) + number(0x41);
    // Colour, 8 bits, JPEG compression, progressive; no alpha channel.
    const QByteArray jhdr = frame + QByteArray("\x0a\x08\x08\x08\x00\x00\x00\x00", 8);
    return QByteArray("\x8aMNG\r\n\x1a\n", 8) + pngChunk("MHDR", mhdr) + pngChunk("JHDR", jhdr) +
           pngChunk("JDAT", jpeg) + pngChunk("IEND", {}) + pngChunk("MEND", {});
}

// An SVG picture whose one <image> shows a second SVG through a data address that reads as
// plain text up to its first comma, while the SVG reader decodes what follows the last
// "base64,": the second picture draws the file at `path`.
inline QByteArray svgSmugglingFile(const QString& path)
{
    const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"30\">";
    const QByteArray inner = head + "<image xlink:href=\"" + path.toUtf8() + "\" width=\"40\" height=\"30\"/></svg>";
    return head + "<image xlink:href=\"data:text/plain,base64," + inner.toBase64() +
           "\" width=\"40\" height=\"30\"/></svg>";
}

// An SVG picture of `count` small rectangles.
inline QByteArray svgOfRectangles(int count)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">";
    svg.reserve(count * 28 + 100);
    for (int i = 0; i < count; ++i)
        svg += "<rect x=\"" + QByteArray::number(i % 400) + "\" width=\"1\" height=\"1\"/>";
    return svg + "</svg>";
}

namespace detail {

inline QByteArray box(const char* type, const QByteArray& body)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(8 + body.size()), out.data());
    return out + QByteArray(type, 4) + body;
}

inline QByteArray bigEndian16(quint16 value)
{
    QByteArray out(2, '\0');
    qToBigEndian(value, out.data());
    return out;
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

} // namespace detail

// The body of the first box of the type in a HEIF file; empty without one.
inline QByteArray heifBoxBody(const QByteArray& file, const char* type)
{
    const qsizetype at = file.indexOf(type);
    if (at < 4)
        return {};
    const quint32 size = qFromBigEndian<quint32>(file.constData() + at - 4);
    return file.mid(at + 4, size - 8);
}

// A HEIC grid `side` pixels each way made of one small coded tile, `tile` (a 64 x 64 HEVC
// picture with its hvcC configuration), referenced over and over: its property box claims
// 128 x 128 so that the references fit the reference box's count. The grid's own size box
// claims `claimed` pixels a side (its true side when 0).
inline QByteArray heicGrid(const QByteArray& hvcC, const QByteArray& tile, int side, int claimed = 0)
{
    using namespace detail;
    const int tiles = side / 128;
    const QByteArray ftyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heicmiaf", 20));
    const QByteArray hdlr = box("hdlr", QByteArray(8, '\0') + "pict" + QByteArray(13, '\0'));
    const QByteArray pitm = box("pitm", QByteArray(4, '\0') + bigEndian16(2));
    const QByteArray grid = QByteArray("\0\1", 2) + char(tiles - 1) + char(tiles - 1) + bigEndian32(side) +
                            bigEndian32(side);
    const QByteArray idat = box("idat", grid);
    const QByteArray iinf = box("iinf", QByteArray(4, '\0') + bigEndian16(2) +
                                            box("infe", QByteArray("\2\0\0\1", 4) + bigEndian16(1) +
                                                            QByteArray(2, '\0') + "hvc1" + QByteArray(1, '\0')) +
                                            box("infe", QByteArray("\2\0\0\0", 4) + bigEndian16(2) +
                                                            QByteArray(2, '\0') + "grid" + QByteArray(1, '\0')));
    const auto ispe = [](int width, int height) {
        return box("ispe", QByteArray(4, '\0') + bigEndian32(width) + bigEndian32(height));
    };
    const QByteArray iprp =
        box("iprp", box("ipco", box("hvcC", hvcC) + ispe(128, 128) + ispe(claimed ? claimed : side, claimed ? claimed : side)) +
                        box("ipma", QByteArray(4, '\0') + bigEndian32(2) + bigEndian16(1) + "\2\x81\2" +
                                        bigEndian16(2) + "\1\3"));
    QByteArray references = QByteArray(4, '\0');
    QByteArray dimg = bigEndian16(2) + bigEndian16(quint16(tiles * tiles));
    for (int i = 0; i < tiles * tiles; ++i)
        dimg += bigEndian16(1);
    const QByteArray iref = box("iref", references + box("dimg", dimg));
    // The location box comes last in the meta box, and its size does not depend on the
    // offset it holds.
    const auto iloc = [&](quint32 tileOffset) {
        return box("iloc", QByteArray("\1\0\0\0\x44\x40", 6) + bigEndian16(2) + bigEndian16(1) + bigEndian16(0) +
                               bigEndian16(0) + bigEndian32(0) + bigEndian16(1) + bigEndian32(tileOffset) +
                               bigEndian32(quint32(tile.size())) + bigEndian16(2) + bigEndian16(1) +
                               bigEndian16(0) + bigEndian32(0) + bigEndian16(1) + bigEndian32(0) +
                               bigEndian32(quint32(grid.size())));
    };
    const auto meta = [&](quint32 tileOffset) {
        return box("meta", QByteArray(4, '\0') + hdlr + pitm + idat + iinf + iprp + iref + iloc(tileOffset));
    };
    const quint32 offset = quint32(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(offset) + box("mdat", tile);
}

} // namespace nimo::test

#include "framework/ui/Svg.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace pantry::Svg {

namespace {

// The bytes Qt's SVG reader draws for a data address: whatever follows its last "base64,",
// decoded leniently, however the address reads otherwise.
QByteArray drawnPayload(QStringView address)
{
    const qsizetype at = address.lastIndexOf(u"base64,");
    return at < 0 ? QByteArray() : QByteArray::fromBase64(address.mid(at + 7).toLatin1());
}

bool isSvg(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    return format.startsWith("svg");
}

// A reference the reader resolves within the picture. The reader takes any address that
// starts with "data" for a data address and draws its payload, so that payload must be a
// picture that cannot itself point elsewhere; it takes any other address of an <image> for a
// file name, a fragment included.
bool isInternalReference(QStringView element, QStringView value)
{
    const QStringView trimmed = value.trimmed();
    if (trimmed.startsWith(u"data"))
        return !isSvg(drawnPayload(trimmed));
    return trimmed.startsWith(u'#') && element != u"image";
}

// Style text that fetches nothing: no import, and url() only of a fragment.
bool isInternalStyle(QStringView style)
{
    static const QRegularExpression fetches(QStringLiteral(R"(@import|url\(\s*(?!['"]?\s*#))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return !fetches.match(style).hasMatch();
}

} // namespace

bool isSelfContained(const QByteArray& svg)
{
    // Read through a device, a block at a time: given the bytes whole, the reader would first
    // turn all of them into text.
    QBuffer device;
    device.setData(svg);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&device);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
            return false;
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == u"href" && !isInternalReference(xml.name(), attribute.value()))
                    return false;
                if (!isInternalStyle(attribute.value()))
                    return false;
            }
            break;
        case QXmlStreamReader::Characters:
            if (!isInternalStyle(xml.text()))
                return false;
            break;
        default:
            break;
        }
    }
    return !xml.hasError();
}

} // namespace pantry::Svg

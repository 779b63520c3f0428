#include "framework/ui/Svg.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace pantry::Svg {

namespace {

// The bytes of a "data:" address: Base64 or percent-encoded.
QByteArray dataPayload(QStringView address)
{
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0)
        return {};
    const QByteArray payload = address.mid(comma + 1).toUtf8();
    const bool base64 = address.left(comma).endsWith(u";base64", Qt::CaseInsensitive);
    return base64 ? QByteArray::fromBase64(payload) : QByteArray::fromPercentEncoding(payload);
}

bool isSvg(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    return format.startsWith("svg");
}

// A reference the reader resolves within the picture: a fragment, or a picture in a data
// address that cannot itself point elsewhere.
bool isInternalReference(QStringView value)
{
    const QStringView trimmed = value.trimmed();
    if (trimmed.startsWith(u'#'))
        return true;
    if (!trimmed.startsWith(u"data:", Qt::CaseInsensitive))
        return false;
    return !isSvg(dataPayload(trimmed));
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
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
            return false;
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == u"href" && !isInternalReference(attribute.value()))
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

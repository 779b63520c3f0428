/*
 * Builds compact JSON text by appending to one growing byte buffer. Commas are not the caller's
 * concern: a stack with one entry per open container, plus a flag set after a key, tells each new
 * value whether it needs one. Begin and end calls must pair up, and one value must follow each
 * key. A number that cannot be written only sets a flag, which data() turns into an empty result.
 */
#include "framework/model/JsonWriter.h"

#include "framework/model/ByteBuffer.h"

#include <QLocale>
#include <cmath>

namespace pantry {

// For {"a":1,"b":2} the key "a" finds a fresh container and writes no comma, its value only clears
// afterKey_, and the key "b" writes the comma.
void JsonWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.isEmpty()) {
        if (!first_.back())
            appendGrowing(out_, ',');
        // An entry is true while its container is still empty, which is why the begin functions
        // push true.
        first_.back() = false;
    }
}

void JsonWriter::beginObject()
{
    beforeValue();
    appendGrowing(out_, '{');
    first_.append(true);
}

void JsonWriter::endObject()
{
    appendGrowing(out_, '}');
    first_.removeLast();
}

void JsonWriter::beginArray()
{
    beforeValue();
    appendGrowing(out_, '[');
    first_.append(true);
}

void JsonWriter::endArray()
{
    appendGrowing(out_, ']');
    first_.removeLast();
}

void JsonWriter::key(QStringView name)
{
    beforeValue();
    appendString(out_, name);
    appendGrowing(out_, ':');
    afterKey_ = true;
}

void JsonWriter::value(QStringView text)
{
    beforeValue();
    appendString(out_, text);
}

void JsonWriter::value(double number)
{
    beforeValue();
    if (!std::isfinite(number))
        failed_ = true;
    const QByteArray text = JsonWriter::number(number);
    appendGrowing(out_, text.constData(), text.size());
}

void JsonWriter::value(qint64 number)
{
    beforeValue();
    const QByteArray text = QByteArray::number(number);
    appendGrowing(out_, text.constData(), text.size());
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    if (flag)
        appendGrowing(out_, "true", 4);
    else
        appendGrowing(out_, "false", 5);
}

void JsonWriter::null()
{
    beforeValue();
    appendGrowing(out_, "null", 4);
}

void JsonWriter::value(const QStringList& texts)
{
    beginArray();
    for (const QString& text : texts)
        value(text);
    endArray();
}

void JsonWriter::value(const QList<QByteArray>& utf8Texts)
{
    beginArray();
    for (const QByteArray& text : utf8Texts) {
        // The bytes go out without a detour through QString, so the separator must be asked for
        // here.
        beforeValue();
        appendUtf8String(out_, text);
    }
    endArray();
}

QByteArray JsonWriter::data() const
{
    return first_.isEmpty() && !failed_ ? out_ : QByteArray();
}

void JsonWriter::appendString(QByteArray& out, QStringView text)
{
    appendUtf8String(out, text.toUtf8());
}

void JsonWriter::appendUtf8String(QByteArray& out, QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    appendGrowing(out, '"');
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    // Bytes that need no escape collect in a run and are copied in one piece: for a/b, "a" is
    // flushed, "\/" follows, and a new run starts at "b". The unsigned c keeps UTF-8 bytes from
    // 0x80 up out of the control range.
    for (const char* p = run; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
            continue;
        appendGrowing(out, run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            appendGrowing(out, "\\\"", 2);
            break;
        case '\\':
            appendGrowing(out, "\\\\", 2);
            break;
        case '/':
            appendGrowing(out, "\\/", 2);
            break;
        case '\b':
            appendGrowing(out, "\\b", 2);
            break;
        case '\f':
            appendGrowing(out, "\\f", 2);
            break;
        case '\n':
            appendGrowing(out, "\\n", 2);
            break;
        case '\r':
            appendGrowing(out, "\\r", 2);
            break;
        case '\t':
            appendGrowing(out, "\\t", 2);
            break;
        default:
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            appendGrowing(out, escaped, sizeof escaped);
        }
    }
    appendGrowing(out, run, end - run);
    appendGrowing(out, '"');
}

QByteArray JsonWriter::number(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    // Whole numbers are written without an exponent, and the bound keeps the cast within qint64.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace pantry

#include "framework/model/JsonWriter.h"

#include <cmath>

namespace pantry {

void JsonWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.isEmpty()) {
        if (!first_.back())
            out_.append(',');
        first_.back() = false;
    }
}

void JsonWriter::beginObject()
{
    beforeValue();
    out_.append('{');
    first_.append(true);
}

void JsonWriter::endObject()
{
    out_.append('}');
    first_.removeLast();
}

void JsonWriter::beginArray()
{
    beforeValue();
    out_.append('[');
    first_.append(true);
}

void JsonWriter::endArray()
{
    out_.append(']');
    first_.removeLast();
}

void JsonWriter::key(QStringView name)
{
    beforeValue();
    appendString(out_, name);
    out_.append(':');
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
    out_.append(JsonWriter::number(number));
}

void JsonWriter::value(qint64 number)
{
    beforeValue();
    out_.append(QByteArray::number(number));
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    out_.append(flag ? "true" : "false");
}

void JsonWriter::null()
{
    beforeValue();
    out_.append("null");
}

void JsonWriter::value(const QStringList& texts)
{
    beginArray();
    for (const QString& text : texts)
        value(text);
    endArray();
}

QByteArray JsonWriter::data() const
{
    return first_.isEmpty() && !failed_ ? out_ : QByteArray();
}

void JsonWriter::appendString(QByteArray& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            out.append("\\u00");
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xf]);
        }
    }
    out.append(run, end - run);
    out.append('"');
}

QByteArray JsonWriter::number(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace pantry

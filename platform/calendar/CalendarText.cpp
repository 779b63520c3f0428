#include "platform/calendar/CalendarText.h"

#include <algorithm>

namespace platform::CalendarText {

namespace {

// Where to fold a line of `size` bytes next after `at`: never inside a UTF-8 sequence.
qsizetype foldPoint(const char* line, qsizetype at, qsizetype size)
{
    qsizetype point = std::min(at + maxLineBytes, size);
    while (point < size && point > at + 1 && (uchar(line[point]) & 0xc0) == 0x80)
        --point;
    return point;
}

bool startsWith(const char* line, qsizetype size, const char* prefix)
{
    const qsizetype length = qsizetype(qstrlen(prefix));
    return size >= length && qstrnicmp(line, prefix, length) == 0;
}

// Counts what the libraries' costs depend on while the lines go by.
class Scan {
public:
    QString refusal;

    void startProperty(const char* line, qsizetype size)
    {
        propertyBytes_ = 0;
        parameters_ = 0;
        inQuotes_ = false;
        inValue_ = false;
        if (startsWith(line, size, "BEGIN:")) {
            properties_ = 0;
            ++depth_;
            if (++components_ > maxComponents)
                refuse(QStringLiteral("it holds more than %1 components").arg(maxComponents));
            if (startsWith(line + 6, size - 6, "VTIMEZONE") && ++zones_ > maxTimeZones)
                refuse(QStringLiteral("it holds more than %1 time zones").arg(maxTimeZones));
            if (depth_ > maxDepth)
                refuse(QStringLiteral("its components nest more than %1 deep").arg(maxDepth));
        } else if (startsWith(line, size, "END:")) {
            properties_ = 0;
            --depth_;
        } else if (++properties_ > maxProperties) {
            refuse(QStringLiteral("a component has more than %1 properties").arg(maxProperties));
        }
    }

    void continueProperty(const char* line, qsizetype size)
    {
        propertyBytes_ += size;
        if (propertyBytes_ > maxPropertyBytes)
            refuse(QStringLiteral("a property is longer than %1 bytes").arg(maxPropertyBytes));
        // Parameters are counted up to the colon that starts the value; a quoted parameter
        // value may hold semicolons and colons.
        for (qsizetype i = 0; i < size && !inValue_; ++i) {
            const char c = line[i];
            if (c == '"')
                inQuotes_ = !inQuotes_;
            else if (!inQuotes_ && c == ':')
                inValue_ = true;
            else if (!inQuotes_ && c == ';' && ++parameters_ > maxParameters)
                refuse(QStringLiteral("a property has more than %1 parameters").arg(maxParameters));
        }
    }

private:
    void refuse(const QString& why)
    {
        if (refusal.isEmpty())
            refusal = why;
    }

    qsizetype propertyBytes_ = 0;
    int parameters_ = 0;
    bool inQuotes_ = false;
    bool inValue_ = false;
    int properties_ = 0;
    int components_ = 0;
    int zones_ = 0;
    int depth_ = 0;
};

} // namespace

Bounded bounded(const QByteArray& text)
{
    Scan scan;
    QByteArray folded;
    bool folding = false;
    const char* data = text.constData();
    for (qsizetype start = 0; start < text.size() && scan.refusal.isEmpty();) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        const char* line = data + start;
        qsizetype size = end - start;
        while (size > 0 && (line[size - 1] == '\n' || line[size - 1] == '\r'))
            --size;
        const bool continuation = size > 0 && (line[0] == ' ' || line[0] == '\t');
        if (!continuation)
            scan.startProperty(line, size);
        scan.continueProperty(continuation ? line + 1 : line, continuation ? size - 1 : size);
        if (size > maxLineBytes && !folding) {
            folding = true;
            folded.reserve(text.size() + text.size() / maxLineBytes * 3);
            folded.append(data, start);
        }
        if (folding) {
            for (qsizetype at = 0; at < size;) {
                if (at > 0)
                    folded.append("\r\n ");
                const qsizetype next = foldPoint(line, at, size);
                folded.append(line + at, next - at);
                at = next;
            }
            folded.append(line + size, end - start - size);
        }
        start = end;
    }
    if (!scan.refusal.isEmpty())
        return {{}, scan.refusal};
    return {folding ? folded : text, {}};
}

} // namespace platform::CalendarText

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <optional>

namespace pantry {

// Writes JSON as the system's own documents are written: compact, members in the order they
// are given, "/" escaped as "\/", non-ASCII text as UTF-8. Members with an absent value are
// left out rather than written as null.
class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next member of the current object.
    void key(QStringView name);

    void value(QStringView text);
    void value(const QString& text) { value(QStringView(text)); }
    void value(const char* latin1) = delete;
    void value(double number);
    void value(qint64 number);
    void value(int number) { value(qint64(number)); }
    void value(bool flag);
    void null();
    void value(const QStringList& texts);
    // Texts given as UTF-8.
    void value(const QList<QByteArray>& utf8Texts);

    // A member, or nothing when the value is absent.
    template<class T> void member(QStringView name, const std::optional<T>& optional)
    {
        if (!optional)
            return;
        key(name);
        value(*optional);
    }
    template<class T> void member(QStringView name, const T& v)
    {
        key(name);
        value(v);
    }

    // The text written so far; empty while an object or array is still open, or when a
    // value could not be written (a number that is not finite).
    QByteArray data() const;

    // The JSON form of a string value, quotes included.
    static void appendString(QByteArray& out, QStringView text);
    static void appendUtf8String(QByteArray& out, QByteArrayView utf8);
    // The shortest text that reads back as the same number.
    static QByteArray number(double value);

private:
    void beforeValue();
    QByteArray out_;
    // One entry per open container: whether it has had a member or element yet.
    QVarLengthArray<bool, 8> first_;
    bool afterKey_ = false;
    bool failed_ = false;
};

} // namespace pantry

#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string_view>

// The one JSON reader of the program: every document from a file, a feed, a page or the
// shared defaults is read through here, under caps on its size and nesting. Values are read
// in document order, straight from the text, without building a tree of them first.
namespace platform::json {

// Bytes a buffer may keep free after its text so that the reader can use it in place; with
// less, read() copies the text once.
constexpr qsizetype padding = 64;

struct Limits {
    qsizetype maxSize = 64LL * 1024 * 1024;
    // Objects and arrays inside one another, the outermost one counted.
    int maxDepth = 256;
};

enum class Type { Null, Boolean, Number, String, Array, Object };

// One value of the document being read. Read it at most once, and only inside the call that
// hands it over; whatever is left unread is still checked to be valid JSON. A reader that
// finds what it does not accept calls refuse(), which ends the whole read with that message.
class Value {
public:
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    Type type();
    // True, and the value read, when it is null.
    bool isNull();
    // None when the value is not of that kind (nothing is read then).
    std::optional<bool> toBool();
    // None also for a number beyond the range of a double (1e999), never infinity or zero.
    std::optional<double> toDouble();
    // None also for a number with a fraction or an exponent, or beyond 64 bits (nothing is
    // read then, so toDouble() may still take it).
    std::optional<qint64> toInteger();
    // The text with its escapes resolved, as UTF-8; valid until the next value is read.
    std::optional<std::string_view> toUtf8();
    std::optional<QString> toString();
    // Each member in document order (a repeated name is visited again); false when the value
    // is not an object or the read has ended.
    bool forEachMember(const std::function<void(std::string_view name, Value& value)>& visit);
    bool forEachElement(const std::function<void(Value& value)>& visit);

    void refuse(const QString& message);
    bool refused() const;

    struct State;

private:
    Value(State& state, void* value, int depth) : state_(&state), value_(value), depth_(depth) { }
    friend struct Walker;

    State* state_;
    void* value_;
    int depth_;
    bool read_ = false;
};

// Reads one document whose outermost value is an object or an array, handing it to `root`.
// Fails when the text is larger or deeper than the limits, is not valid UTF-8 JSON, has
// anything after the document, or when the reader refused it.
Result<void> read(const QByteArray& text, const Limits& limits, const std::function<void(Value& root)>& root);

} // namespace platform::json

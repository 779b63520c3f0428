#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace pantry {

// A JSON value read by readJson.
class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = std::vector<std::pair<QByteArray, JsonValue>>;

    JsonValue() = default;
    explicit JsonValue(bool flag) : value_(flag) {}
    explicit JsonValue(double number) : value_(number) {}
    explicit JsonValue(QByteArray utf8Text) : value_(std::move(utf8Text)) {}
    explicit JsonValue(Array array) : value_(std::move(array)) {}
    explicit JsonValue(Object object) : value_(std::move(object)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    bool isBool() const { return std::holds_alternative<bool>(value_); }
    bool isNumber() const { return std::holds_alternative<double>(value_); }
    bool isString() const { return std::holds_alternative<QByteArray>(value_); }
    bool isArray() const { return std::holds_alternative<Array>(value_); }
    bool isObject() const { return std::holds_alternative<Object>(value_); }

    // Each reads its own kind only; ask with the is... functions first.
    bool toBool() const { return std::get<bool>(value_); }
    double toDouble() const { return std::get<double>(value_); }
    QString toString() const { return QString::fromUtf8(std::get<QByteArray>(value_)); }
    // The text as valid UTF-8, escapes resolved.
    const QByteArray& toUtf8() const { return std::get<QByteArray>(value_); }
    const Array& toArray() const { return std::get<Array>(value_); }
    const Object& toObject() const { return std::get<Object>(value_); }

    // The member of an object under the name (the last one when a name repeats); null when
    // there is none or this is not an object.
    const JsonValue* member(QLatin1StringView name) const;

private:
    std::variant<std::monostate, bool, double, QByteArray, Array, Object> value_;
};

// Reads one JSON document (UTF-8, any white space between tokens); none when the text is not
// valid JSON, not valid UTF-8, or nests deeper than maxDepth.
std::optional<JsonValue> readJson(QByteArrayView text, int maxDepth = 256);

} // namespace pantry

#include "platform/json/Json.h"

#include <simdjson.h>

#include <cstring>
#include <optional>
#include <vector>

namespace platform::json {

namespace od = simdjson::ondemand;

static_assert(padding >= qsizetype(simdjson::SIMDJSON_PADDING));

struct Value::State {
    int maxDepth = 0;
    QString error;

    bool failed() const { return !error.isNull(); }
    void fail(const QString& message)
    {
        if (!failed())
            error = message;
    }
    void fail(simdjson::error_code code)
    {
        fail(QStringLiteral("The document is not valid JSON (%1).")
                 .arg(QLatin1StringView(simdjson::error_message(code))));
    }
};

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number grammar of JSON, for numbers that are checked without being converted.
bool isNumber(std::string_view token)
{
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    size_t i = 0;
    const size_t n = token.size();
    const auto digits = [&] {
        const size_t start = i;
        while (i < n && isDigit(token[i]))
            ++i;
        return i > start;
    };
    if (i < n && token[i] == '-')
        ++i;
    if (i < n && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of "\uXXXX" at p (just after the "u"); -1 when it is not four hex digits.
// A zero byte always follows the text, and it is no hex digit.
int hexUnit(const char* p)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Whether the escapes of a string are valid, checked without writing the text anywhere; p
// is just after the opening quote. The bytes themselves were checked as UTF-8 already. A
// string that the end of a cut-off document leaves open runs into the zero byte that always
// follows the text; an unescaped zero byte is not allowed in a string anyway.
bool hasValidEscapes(const char* p)
{
    for (;;) {
        const char c = *p++;
        if (c == '"')
            return true;
        if (c == '\0')
            return false;
        if (c != '\\')
            continue;
        const char e = *p++;
        if (e != 'u') {
            if (!std::strchr("\"\\/bfnrt", e) || e == '\0')
                return false;
            continue;
        }
        const int unit = hexUnit(p);
        if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff))
            return false;
        p += 4;
        if (unit >= 0xd800 && unit <= 0xdbff) {
            // A lone half of a pair is not a character.
            if (p[0] != '\\' || p[1] != 'u')
                return false;
            const int low = hexUnit(p + 2);
            if (low < 0xdc00 || low > 0xdfff)
                return false;
            p += 6;
        }
    }
}

// Documents up to this size are read with a parser and a copy buffer that each thread keeps:
// mapping fresh buffers for every feed, page result or recipe file costs more than reading it.
// Larger ones get their own, so a thread never keeps more than a few megabytes.
constexpr size_t reusedCapacity = 4 * 1024 * 1024;

struct Reusable {
    od::parser parser{reusedCapacity};
    std::vector<char> copy;
    bool inUse = false;
};

// Hands out this thread's parser unless it is busy with an enclosing read.
class ParserLease {
public:
    explicit ParserLease(size_t length)
    {
        thread_local Reusable reusable;
        if (length <= reusedCapacity && !reusable.inUse) {
            reusable_ = &reusable;
            reusable.inUse = true;
        } else {
            own_.emplace(length);
        }
    }
    ~ParserLease()
    {
        if (reusable_)
            reusable_->inUse = false;
    }
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;

    od::parser& parser() { return reusable_ ? reusable_->parser : own_->parser; }

    // The text followed by the padding the parser reads past its end.
    const char* padded(const char* data, size_t length)
    {
        std::vector<char>& copy = reusable_ ? reusable_->copy : own_->copy;
        copy.resize(length + simdjson::SIMDJSON_PADDING);
        std::memcpy(copy.data(), data, length);
        // A reused copy still holds the end of a longer document read before.
        std::memset(copy.data() + length, 0, simdjson::SIMDJSON_PADDING);
        return copy.data();
    }

private:
    struct Own {
        explicit Own(size_t length) : parser(length) { }
        od::parser parser;
        std::vector<char> copy;
    };
    Reusable* reusable_ = nullptr;
    std::optional<Own> own_;
};

} // namespace

// Walks values for Value and checks those a reader leaves unread.
struct Walker {
    static od::value& of(Value& value) { return *static_cast<od::value*>(value.value_); }

    static bool enter(Value& value)
    {
        value.read_ = true;
        if (value.depth_ > value.state_->maxDepth) {
            value.state_->fail(QStringLiteral("The document nests deeper than %1 levels.").arg(value.state_->maxDepth));
            return false;
        }
        return !value.state_->failed();
    }

    // Hands the child to the visitor, then checks it when the visitor left it unread.
    template<class Visit> static void visitChild(Value& parent, od::value& raw, Visit&& visit)
    {
        Value child(*parent.state_, &raw, parent.depth_ + 1);
        visit(child);
        if (!child.read_ && !parent.state_->failed())
            check(child);
    }

    static bool members(Value& value, const std::function<void(std::string_view, Value&)>& visit)
    {
        if (value.type() != Type::Object || !enter(value))
            return false;
        od::object object;
        if (const auto error = of(value).get_object().get(object)) {
            value.state_->fail(error);
            return false;
        }
        for (auto field : object) {
            od::field member;
            std::string_view name;
            if (auto error = std::move(field).get(member); error || (error = member.unescaped_key().get(name))) {
                value.state_->fail(error);
                return false;
            }
            visitChild(value, member.value(), [&](Value& child) { visit(name, child); });
            if (value.state_->failed())
                return false;
        }
        return true;
    }

    static bool elements(Value& value, const std::function<void(Value&)>& visit)
    {
        if (value.type() != Type::Array || !enter(value))
            return false;
        od::array array;
        if (const auto error = of(value).get_array().get(array)) {
            value.state_->fail(error);
            return false;
        }
        for (auto element : array) {
            od::value raw;
            if (const auto error = std::move(element).get(raw)) {
                value.state_->fail(error);
                return false;
            }
            visitChild(value, raw, visit);
            if (value.state_->failed())
                return false;
        }
        return true;
    }

    static void root(Value::State& state, od::value& raw, const std::function<void(Value&)>& visit)
    {
        Value outermost(state, &raw, 1);
        visit(outermost);
        if (!outermost.read_ && !state.failed())
            check(outermost);
    }

    // Checks a value without keeping any of it: strings are not unescaped and numbers not
    // converted, so a value that is only passed over costs no memory.
    static void check(Value& value)
    {
        od::value& raw = of(value);
        switch (value.type()) {
        case Type::Object:
            members(value, [](std::string_view, Value&) {});
            return;
        case Type::Array:
            elements(value, [](Value&) {});
            return;
        case Type::String: {
            od::raw_json_string text;
            if (raw.get_raw_json_string().get(text) || !hasValidEscapes(text.raw()))
                value.state_->fail(QStringLiteral("The document holds a string with an invalid escape."));
            return;
        }
        case Type::Number: {
            std::string_view token = raw.raw_json_token();
            if (!isNumber(token))
                value.state_->fail(QStringLiteral("The document holds an invalid number."));
            return;
        }
        case Type::Boolean:
            if (!value.toBool())
                value.state_->fail(QStringLiteral("The document holds an invalid literal."));
            return;
        case Type::Null:
            if (!value.isNull())
                value.state_->fail(QStringLiteral("The document holds an invalid literal."));
            return;
        }
    }
};

Type Value::type()
{
    od::json_type type;
    if (state_->failed() || Walker::of(*this).type().get(type))
        return Type::Null;
    switch (type) {
    case od::json_type::array:
        return Type::Array;
    case od::json_type::object:
        return Type::Object;
    case od::json_type::number:
        return Type::Number;
    case od::json_type::string:
        return Type::String;
    case od::json_type::boolean:
        return Type::Boolean;
    case od::json_type::null:
        return Type::Null;
    }
    return Type::Null;
}

bool Value::isNull()
{
    bool null = false;
    if (state_->failed() || Walker::of(*this).is_null().get(null) || !null)
        return false;
    read_ = true;
    return true;
}

std::optional<bool> Value::toBool()
{
    bool flag = false;
    if (type() != Type::Boolean || Walker::of(*this).get_bool().get(flag))
        return std::nullopt;
    read_ = true;
    return flag;
}

std::optional<double> Value::toDouble()
{
    double number = 0;
    if (type() != Type::Number || Walker::of(*this).get_double().get(number))
        return std::nullopt;
    read_ = true;
    return number;
}

std::optional<qint64> Value::toInteger()
{
    int64_t number = 0;
    if (type() != Type::Number || Walker::of(*this).get_int64().get(number))
        return std::nullopt;
    read_ = true;
    return qint64(number);
}

std::optional<std::string_view> Value::toUtf8()
{
    std::string_view text;
    if (type() != Type::String)
        return std::nullopt;
    if (const auto error = Walker::of(*this).get_string().get(text)) {
        state_->fail(error);
        return std::nullopt;
    }
    read_ = true;
    return text;
}

std::optional<QString> Value::toString()
{
    const auto text = toUtf8();
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text->data(), qsizetype(text->size()));
}

bool Value::forEachMember(const std::function<void(std::string_view, Value&)>& visit)
{
    return Walker::members(*this, visit);
}

bool Value::forEachElement(const std::function<void(Value&)>& visit)
{
    return Walker::elements(*this, visit);
}

void Value::refuse(const QString& message)
{
    state_->fail(message);
}

bool Value::refused() const
{
    return state_->failed();
}

Result<void> read(const QByteArray& text, const Limits& limits, const std::function<void(Value&)>& root)
{
    if (text.size() > limits.maxSize)
        return Error{QStringLiteral("The document is larger than %1 bytes.").arg(limits.maxSize)};
    const char* data = text.constData();
    size_t length = size_t(text.size());
    size_t room = length + size_t(const_cast<QByteArray&>(text).data_ptr().freeSpaceAtEnd());
    if (length >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0) {
        data += 3;
        length -= 3;
        room -= 3;
    }
    ParserLease lease(length);
    if (room < length + simdjson::SIMDJSON_PADDING) {
        data = lease.padded(data, length);
        room = length + simdjson::SIMDJSON_PADDING;
    }

    od::document document;
    if (const auto error = lease.parser().iterate(data, length, room).get(document))
        return Error{QStringLiteral("The document is not valid JSON (%1).")
                         .arg(QLatin1StringView(simdjson::error_message(error)))};
    od::value outermost;
    if (const auto error = document.get_value().get(outermost)) {
        if (error == simdjson::SCALAR_DOCUMENT_AS_VALUE)
            return Error{QStringLiteral("The document is not an object or an array.")};
        return Error{QStringLiteral("The document is not valid JSON (%1).")
                         .arg(QLatin1StringView(simdjson::error_message(error)))};
    }
    Value::State state{limits.maxDepth, QString()};
    Walker::root(state, outermost, root);
    const char* after = nullptr;
    if (!state.failed() && document.current_location().get(after) != simdjson::OUT_OF_BOUNDS)
        state.fail(QStringLiteral("The document goes on after its end."));
    if (state.failed())
        return Error{state.error};
    return {};
}

} // namespace platform::json

/*
 * Reads a JSON text into a tree of values and looks up object members by name. One cursor moves
 * forward through the bytes by recursive descent: each parse method starts on the first byte of
 * its construct and, on success, leaves the cursor just behind it. A failure is an empty optional
 * that every caller passes straight up, so a malformed text gives no partial result. Strings are
 * checked to be UTF-8 and their escapes decoded while they are read.
 */
#include "framework/model/JsonReader.h"

#include "framework/model/ByteBuffer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace pantry {

// Searches from the back, so for {"a":1,"a":2} the member a is 2. A value that is not an object
// gives null, as does a missing name. The pointer refers into this value and lasts only as long as
// its object is unchanged.
const JsonValue* JsonValue::member(QLatin1StringView name) const
{
    const Object* object = std::get_if<Object>(&value_);
    if (!object)
        return nullptr;
    for (auto it = object->rbegin(); it != object->rend(); ++it) {
        if (it->first == name)
            return &it->second;
    }
    return nullptr;
}

namespace {

// Holds only pointers into the text, which must outlive the parser. The values it returns own
// copies of their strings.
class Parser {
public:
    Parser(QByteArrayView text, int maxDepth)
        : p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth)
    {
    }

    std::optional<JsonValue> document()
    {
        std::optional<JsonValue> value = parseValue(0);
        skipSpace();
        // Anything but whitespace after the value makes the whole text invalid, such as the second
        // number in "1 2".
        if (!value || p_ != end_)
            return std::nullopt;
        return value;
    }

private:
    void skipSpace()
    {
        // Only the four whitespace characters of JSON count, so a form feed is an error.
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(const char* word, qsizetype length)
    {
        // The length is checked first so that the comparison does not read past the end of the
        // text.
        if (end_ - p_ < length || std::memcmp(p_, word, size_t(length)) != 0)
            return false;
        p_ += length;
        return true;
    }

    // depth is the number of arrays and objects already open around this value. With a limit of 1,
    // [1] is accepted and [[1]] is not; with 0, only values that are not containers are.
    std::optional<JsonValue> parseValue(int depth)
    {
        skipSpace();
        if (p_ == end_)
            return std::nullopt;
        switch (*p_) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"': {
            auto text = parseString();
            if (!text)
                return std::nullopt;
            return JsonValue(std::move(*text));
        }
        case 't':
            return literal("true", 4) ? std::optional(JsonValue(true)) : std::nullopt;
        case 'f':
            return literal("false", 5) ? std::optional(JsonValue(false)) : std::nullopt;
        case 'n':
            return literal("null", 4) ? std::optional(JsonValue()) : std::nullopt;
        default:
            return parseNumber();
        }
    }

    std::optional<JsonValue> parseObject(int depth)
    {
        // The limit bounds the recursion, so deeply nested input fails here instead of exhausting
        // the stack.
        if (depth > maxDepth_)
            return std::nullopt;
        ++p_;
        JsonValue::Object members;
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return JsonValue(std::move(members));
        }
        // Each round reads one member and its separator. After a comma the next round demands a
        // quoted name, which rejects a trailing comma. Duplicate names are all kept, in order, and
        // member() chooses among them.
        for (;;) {
            skipSpace();
            if (p_ == end_ || *p_ != '"')
                return std::nullopt;
            auto name = parseString();
            if (!name)
                return std::nullopt;
            skipSpace();
            if (p_ == end_ || *p_ != ':')
                return std::nullopt;
            ++p_;
            auto value = parseValue(depth);
            if (!value)
                return std::nullopt;
            members.emplace_back(std::move(*name), std::move(*value));
            skipSpace();
            if (p_ == end_)
                return std::nullopt;
            if (*p_ == '}') {
                ++p_;
                return JsonValue(std::move(members));
            }
            if (*p_ != ',')
                return std::nullopt;
            ++p_;
        }
    }

    std::optional<JsonValue> parseArray(int depth)
    {
        if (depth > maxDepth_)
            return std::nullopt;
        ++p_;
        JsonValue::Array elements;
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return JsonValue(std::move(elements));
        }
        // In [1,] the round after the comma finds the bracket, which starts no value, so
        // parseNumber rejects it.
        for (;;) {
            auto value = parseValue(depth);
            if (!value)
                return std::nullopt;
            elements.push_back(std::move(*value));
            skipSpace();
            if (p_ == end_)
                return std::nullopt;
            if (*p_ == ']') {
                ++p_;
                return JsonValue(std::move(elements));
            }
            if (*p_ != ',')
                return std::nullopt;
            ++p_;
        }
    }

    // The text is scanned against the JSON grammar before conversion because from_chars is more
    // lenient: it would also take forms such as "inf" or "1.".
    std::optional<JsonValue> parseNumber()
    {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_ || !isDigit(*p_))
            return std::nullopt;
        // Nothing more is read after a leading zero. In "01" the number ends at 0, and the
        // remaining 1 is rejected by whoever expects a separator or the end.
        if (*p_ == '0')
            ++p_;
        else
            skipDigits();
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_))
                return std::nullopt;
            skipDigits();
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !isDigit(*p_))
                return std::nullopt;
            skipDigits();
        }
        double number = 0;
        // The conversion covers exactly the scanned bytes and does not depend on the locale.
        const auto result = std::from_chars(start, p_, number);
        if (result.ec == std::errc::result_out_of_range) {
            // Too large to hold is infinite; too small to hold is zero.
            number = std::fabs(number) < 1 ? 0.0 : (*start == '-' ? -HUGE_VAL : HUGE_VAL);
        } else if (result.ec != std::errc() || result.ptr != p_) {
            return std::nullopt;
        }
        return JsonValue(number);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipDigits()
    {
        while (p_ != end_ && isDigit(*p_))
            ++p_;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::optional<char16_t> hexUnit()
    {
        if (end_ - p_ < 4)
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(p_[i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
        }
        p_ += 4;
        return char16_t(value);
    }

    // Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or values past
    // U+10FFFF.
    static bool isValidUtf8(const unsigned char* p, const unsigned char* end)
    {
        while (p != end) {
            const unsigned char c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            int length = 0;
            char32_t value = 0;
            // The lead byte gives the length and the top bits of the value. c0 and c1 are excluded
            // because they could only start overlong two-byte forms, and bytes above f4 because
            // they lie past the Unicode range.
            if (c >= 0xc2 && c <= 0xdf) {
                length = 2;
                value = c & 0x1f;
            } else if (c >= 0xe0 && c <= 0xef) {
                length = 3;
                value = c & 0x0f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                length = 4;
                value = c & 0x07;
            } else {
                return false;
            }
            if (end - p < length)
                return false;
            for (int i = 1; i < length; ++i) {
                if ((p[i] & 0xc0) != 0x80)
                    return false;
                // Each continuation byte adds six bits: e2 82 ac runs from 0x2 to 0x82 to 0x20ac.
                value = (value << 6) | (p[i] & 0x3f);
            }
            if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10ffff))
                || (value >= 0xd800 && value <= 0xdfff))
                return false;
            p += length;
        }
        return true;
    }

    // Splits the value into groups of six bits behind a lead byte: U+00E9 becomes c3 a9.
    // Surrogates must not get here; appendEscape joins or rejects them first.
    static void appendCodePoint(QByteArray& out, char32_t c)
    {
        if (c < 0x80) {
            appendGrowing(out, char(c));
        } else if (c < 0x800) {
            appendGrowing(out, char(0xc0 | (c >> 6)));
            appendGrowing(out, char(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            appendGrowing(out, char(0xe0 | (c >> 12)));
            appendGrowing(out, char(0x80 | ((c >> 6) & 0x3f)));
            appendGrowing(out, char(0x80 | (c & 0x3f)));
        } else {
            appendGrowing(out, char(0xf0 | (c >> 18)));
            appendGrowing(out, char(0x80 | ((c >> 12) & 0x3f)));
            appendGrowing(out, char(0x80 | ((c >> 6) & 0x3f)));
            appendGrowing(out, char(0x80 | (c & 0x3f)));
        }
    }

    // Copies the text in runs between escapes instead of byte by byte. Starts on the opening quote
    // and ends behind the closing one.
    std::optional<QByteArray> parseString()
    {
        ++p_;
        QByteArray out;
        const char* run = p_;
        for (;;) {
            // Collects the bits of all bytes in the run. If the top bit is never set, the run is
            // plain ASCII and needs no UTF-8 check.
            unsigned char high = 0;
            while (p_ != end_) {
                const unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                high |= c;
                ++p_;
            }
            // The text ended before the closing quote, or holds a raw control character, which
            // JSON allows only as an escape.
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20)
                return std::nullopt;
            if (high & 0x80) {
                // Checking each run alone is enough, because a character cut in two by an escape
                // is malformed on both sides.
                if (!isValidUtf8(reinterpret_cast<const unsigned char*>(run), reinterpret_cast<const unsigned char*>(p_)))
                    return std::nullopt;
            }
            if (*p_ == '"' && out.isEmpty()) {
                // The common case: no escapes, one copy.
                out = QByteArray(run, p_ - run);
                ++p_;
                return out;
            }
            appendGrowing(out, run, p_ - run);
            if (*p_ == '"') {
                ++p_;
                return out;
            }
            ++p_;
            if (p_ == end_ || !appendEscape(out))
                return std::nullopt;
            // The next run starts behind the escape; its decoded form is already in out.
            run = p_;
        }
    }

    bool appendEscape(QByteArray& out)
    {
        const char c = *p_++;
        switch (c) {
        case '"': appendGrowing(out, '"'); return true;
        case '\\': appendGrowing(out, '\\'); return true;
        case '/': appendGrowing(out, '/'); return true;
        case 'b': appendGrowing(out, '\b'); return true;
        case 'f': appendGrowing(out, '\f'); return true;
        case 'n': appendGrowing(out, '\n'); return true;
        case 'r': appendGrowing(out, '\r'); return true;
        case 't': appendGrowing(out, '\t'); return true;
        case 'u': {
            const auto unit = hexUnit();
            if (!unit)
                return false;
            if (QChar::isHighSurrogate(*unit)) {
                // A lone half of a pair is not a character.
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                    return false;
                p_ += 2;
                const auto low = hexUnit();
                if (!low || !QChar::isLowSurrogate(*low))
                    return false;
                appendCodePoint(out, QChar::surrogateToUcs4(*unit, *low));
                return true;
            }
            if (QChar::isLowSurrogate(*unit))
                return false;
            appendCodePoint(out, *unit);
            return true;
        }
        default:
            return false;
        }
    }

    const char* p_;
    const char* const end_;
    const int maxDepth_;
};

} // namespace

std::optional<JsonValue> readJson(QByteArrayView text, int maxDepth)
{
    // A leading UTF-8 byte order mark is skipped, since the parser would otherwise reject it as
    // the start of a value.
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);
    return Parser(text, maxDepth).document();
}

} // namespace pantry

/*
 * Turns the bytes of an XML document held in memory into mended text, one piece per call of
 * `next`. Once the prolog is passed, `contentStep` copies runs of plain bytes and hands the
 * special ones to `markup`, `reference` or `character`; `copyCData` spreads a character data
 * section over as many pieces as it needs. `pos_` is the one read position, shared by these steps,
 * and `skipElement` is what sets it anew from outside. Start tags are noted in `tags_` with their
 * output and input offsets, so a caller that knows output offsets can find an element with
 * `takeTagAt` and then drop it.
 */
#include "framework/feeds/XMLRepair.h"

#include "framework/text/HtmlEntities.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

namespace pantry {

namespace {

// Longest entity name looked at; HTML's longest has 31 characters.
constexpr qsizetype maximumEntityName = 64;
// Declarations read again by a parser that starts over are kept up to this size.
constexpr qsizetype maximumDoctype = 64 * 1024;
// Names past this count are not kept, and references to them are treated as undeclared. The cap
// also bounds the linear search in `isDeclared`.
constexpr std::size_t maximumDeclaredEntities = 1024;
// Junk before the XML declaration is passed over only this near the start.
constexpr qsizetype prologSearch = 4096;

// U+FFFD in UTF-8. `character` appends it in UTF-8 documents only; read as one byte per character
// it would be three characters.
constexpr char replacement[] = "\xEF\xBF\xBD";

// Below 0x20, XML 1.0 allows tab, line feed and carriage return and nothing else.
constexpr bool isControl(uchar c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Bytes that end a run of plain text.
constexpr std::array<bool, 256> specials(bool utf8)
{
    std::array<bool, 256> table{};
    // '>' stops a run because of "]]>". Bytes from 0x80 on stop it in UTF-8, where their sequences
    // must be checked; in a one-byte encoding they are copied as they are.
    for (int c = 0; c < 256; ++c)
        table[c] = c == '<' || c == '&' || c == '>' || isControl(uchar(c)) || (utf8 && c >= 0x80);
    return table;
}
constexpr std::array<bool, 256> utf8Specials = specials(true);
constexpr std::array<bool, 256> byteSpecials = specials(false);

bool isAsciiLetter(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(uchar c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(uchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes from 0x80 on count as name characters undecoded, so one test serves UTF-8 and one-byte
// encodings alike.
bool isNameStart(uchar c)
{
    return isAsciiLetter(c) || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(uchar c)
{
    return isNameStart(c) || isDigit(c) || c == '-' || c == '.';
}

// Takes 64 bits so that a numeric reference far above 0x10FFFF is compared whole, not cut down to
// a value that would pass.
bool isXmlCharacter(quint64 c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isContinuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence at `p`: 0 when it is not UTF-8, -3 for U+FFFE and U+FFFF,
// which are UTF-8 but no XML characters.
int sequenceLength(const uchar* p, const uchar* end)
{
    const uchar c = p[0];
    const qsizetype left = end - p;
    if (c < 0x80)
        return 1;
    // 0x80 to 0xBF cannot start a sequence, and 0xC0 and 0xC1 could only start overlong forms of
    // ASCII.
    if (c < 0xC2)
        return 0;
    if (c < 0xE0)
        return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (c < 0xF0) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        // E0 before a byte below A0 is an overlong form; ED before A0 or more is a surrogate, as
        // ED A0 80 would be U+D800.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))
            return 0;
        if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)
            return -3;
        return 3;
    }
    if (c < 0xF5) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        // F0 before a byte below 90 is overlong, and F4 before 90 or more lies above U+10FFFF.
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

void append(QByteArray& out, const uchar* from, qsizetype size)
{
    out.append(reinterpret_cast<const char*>(from), size);
}

bool isPredefined(std::string_view name)
{
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

} // namespace

// Keeps a pointer to the input, not a copy, so the bytes must outlive this object.
XMLRepair::XMLRepair(QByteArrayView input, bool utf8)
    : data_(reinterpret_cast<const uchar*>(input.data())), size_(input.size()), utf8_(utf8)
{
}

bool XMLRepair::next(QByteArray& out, qsizetype size)
{
    // `out` may still hold earlier bytes. With 100 bytes produced and 30 of them in `out`, the
    // base is 70, so `outputBase_ + out.size()` gives 100, the offset of the next byte in the
    // whole output.
    outputBase_ = produced_ - out.size();
    const qsizetype first = out.size();
    const qsizetype limit = first + size;
    if (state_ == State::prolog) {
        skipProlog();
        state_ = State::content;
    }
    // An open character data section comes before the test for the end of input, because an
    // unclosed one still owes its "]]>" there.
    while (out.size() < limit && state_ != State::end) {
        if (state_ == State::cdata)
            copyCData(out, limit);
        else if (pos_ >= size_)
            state_ = State::end;
        else
            contentStep(out, limit);
    }
    // When the input runs out just as the piece fills, this reports the piece as the last one;
    // otherwise an empty piece would follow.
    if (state_ == State::content && pos_ >= size_)
        state_ = State::end;
    produced_ += out.size() - first;
    return state_ != State::end;
}

// Tags are queued in rising output order, so offsets must be asked for in rising order too. A tag
// found is removed as well: asking twice for one offset gives none the second time.
std::optional<qsizetype> XMLRepair::takeTagAt(qint64 offset)
{
    while (!tags_.empty() && tags_.front().output < offset)
        tags_.pop_front();
    if (tags_.empty() || tags_.front().output != offset)
        return std::nullopt;
    const qsizetype input = tags_.front().input;
    tags_.pop_front();
    return input;
}

// `produced_` is left alone, so output offsets go on rising after a skip. The search reads raw
// input and does not count nesting: in "<item>a<b></item>c" it goes on at "c", in "<item>a<item>"
// at the second tag.
void XMLRepair::skipElement(qsizetype at, QByteArrayView parent)
{
    tags_.clear();
    state_ = State::content;
    pos_ = std::min(at, size_);
    if (pos_ >= size_ || data_[pos_] != '<')
        return;
    const qsizetype nameStart = pos_ + 1;
    const std::string_view name(reinterpret_cast<const char*>(data_) + nameStart, nameEnd(nameStart) - nameStart);
    const std::string_view parentName(parent.data(), parent.size());
    // The name must end where the match does, or "item" would also match "items".
    const auto named = [this](qsizetype at, std::string_view what) {
        return startsWith(at, what) && (at + qsizetype(what.size()) >= size_ || !isNameChar(data_[at + what.size()]));
    };

    qsizetype q = nameStart + qsizetype(name.size());
    uchar quote = 0;
    for (; q < size_; ++q) {
        const uchar c = data_[q];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>' || c == '<') {
            break;
        }
    }
    // An element closed in its own start tag ends right here. If the scan stopped at a '<'
    // instead, the start tag was never closed and the search begins at that '<'.
    if (q < size_ && data_[q] == '>') {
        if (data_[q - 1] == '/') {
            pos_ = q + 1;
            return;
        }
        ++q;
    }
    for (;;) {
        const qsizetype open = find("<", q);
        if (open < 0) {
            pos_ = size_;
            return;
        }
        // Tags inside comments and character data are mere text and must not end the element.
        if (startsWith(open, "<!--") || startsWith(open, "<![CDATA[")) {
            const bool comment = startsWith(open, "<!--");
            const qsizetype close = find(comment ? "-->" : "]]>", open + 4);
            q = close < 0 ? size_ : close + 3;
            continue;
        }
        if (open + 1 < size_ && data_[open + 1] == '/') {
            if (named(open + 2, name)) {
                const qsizetype close = find(">", open);
                pos_ = close < 0 ? size_ : close + 1;
                return;
            }
            // The parent's end tag is left in place, since it still has to be given out to close
            // the parent.
            if (!parentName.empty() && named(open + 2, parentName)) {
                pos_ = open;
                return;
            }
        } else if (named(open + 1, name)) {
            pos_ = open;
            return;
        }
        q = open + 1;
    }
}

void XMLRepair::skipProlog()
{
    while (pos_ < size_ && isSpace(data_[pos_]))
        ++pos_;
    // White space or '?' must follow, or "<?xml-stylesheet" would pass for the declaration.
    const auto isDeclaration = [this](qsizetype at) {
        return startsWith(at, "<?xml") && at + 5 < size_ && (isSpace(data_[at + 5]) || data_[at + 5] == '?');
    };
    // If no declaration is found near the start, `pos_` stays where it is and what stands there is
    // read as content.
    if (!isDeclaration(pos_)) {
        for (qsizetype at = find("<?xml", pos_); at >= 0 && at < prologSearch; at = find("<?xml", at + 1)) {
            if (isDeclaration(at)) {
                pos_ = at;
                break;
            }
        }
    }
    if (isDeclaration(pos_)) {
        const qsizetype close = find("?>", pos_);
        pos_ = close < 0 ? size_ : close + 2;
    }
}

// Takes one step: a run of plain bytes, or a single special item. It moves `pos_` on by at least
// one byte each time, which is what lets the loop in `next` end.
void XMLRepair::contentStep(QByteArray& out, qsizetype limit)
{
    const std::array<bool, 256>& special = utf8_ ? utf8Specials : byteSpecials;
    // Runs are cut at the limit of the piece, but tags and declarations are written whole and may
    // go beyond it.
    const qsizetype stop = std::min(size_, pos_ + std::max<qsizetype>(limit - out.size(), 1));
    qsizetype q = pos_;
    while (q < stop && !special[data_[q]])
        ++q;
    if (q > pos_) {
        append(out, data_ + pos_, q - pos_);
        pos_ = q;
        return;
    }
    const uchar c = data_[pos_];
    if (c == '<') {
        markup(out);
    } else if (c == '&') {
        pos_ = reference(pos_, out);
    } else if (c == '>') {
        // "]]>" may not stand in text.
        const bool closesNothing = pos_ >= 2 && data_[pos_ - 1] == ']' && data_[pos_ - 2] == ']';
        out.append(closesNothing ? "&gt;" : ">");
        ++pos_;
    } else {
        pos_ = character(pos_, out);
    }
}

// Returns the input offset to go on from. A control character adds nothing to the output; a byte
// that fits no sequence is replaced alone, so E9 20 in a UTF-8 document gives U+FFFD and keeps the
// space.
qsizetype XMLRepair::character(qsizetype at, QByteArray& out) const
{
    const uchar c = data_[at];
    if (isControl(c))
        return at + 1;
    if (!utf8_ || c < 0x80) {
        out.append(char(c));
        return at + 1;
    }
    const int length = sequenceLength(data_ + at, data_ + size_);
    if (length > 0) {
        append(out, data_ + at, length);
        return at + length;
    }
    out.append(replacement);
    // U+FFFE and U+FFFF take three input bytes for one replacement.
    return at + (length < 0 ? -length : 1);
}

// Comments, instructions and declarations without an end take the rest of the input with them. A
// second DOCTYPE, or one after the root has started, falls through to the branch that drops markup
// up to its first '>'.
void XMLRepair::markup(QByteArray& out)
{
    if (startsWith(pos_, "<!--")) {
        const qsizetype close = find("-->", pos_ + 4);
        pos_ = close < 0 ? size_ : close + 3;
    } else if (startsWith(pos_, "<![CDATA[")) {
        startCData(out);
    } else if (QByteArrayView(reinterpret_cast<const char*>(data_) + pos_, std::min<qsizetype>(9, size_ - pos_))
                       .compare("<!DOCTYPE", Qt::CaseInsensitive) == 0 &&
               !rootSeen_ && !doctypeSeen_) {
        readDoctype(out);
    } else if (pos_ + 1 < size_ && (data_[pos_ + 1] == '!' || data_[pos_ + 1] == '?')) {
        const qsizetype close = find(data_[pos_ + 1] == '?' ? "?>" : ">", pos_ + 2);
        pos_ = close < 0 ? size_ : close + (data_[pos_ + 1] == '?' ? 2 : 1);
    } else if (pos_ + 1 < size_ && data_[pos_ + 1] == '/') {
        endTag(out);
    } else if (pos_ + 1 < size_ && isNameStart(data_[pos_ + 1])) {
        startTag(out);
    } else {
        // In "a < b" the '<' starts no name and becomes "&lt;".
        out.append("&lt;");
        ++pos_;
    }
}

void XMLRepair::startTag(QByteArray& out)
{
    // Noted before anything is appended, so that the output offset is that of the '<' itself.
    tags_.push_back({outputBase_ + out.size(), pos_});
    rootSeen_ = true;
    const qsizetype name = nameEnd(pos_ + 1);
    append(out, data_ + pos_, name - pos_);
    qsizetype q = name;
    while (q < size_) {
        const uchar c = data_[q];
        if (c == '>') {
            out.append('>');
            ++q;
            break;
        }
        if (c == '<') {
            // The tag was never closed.
            out.append('>');
            break;
        }
        // References in values are mended like those in text, and a '<' ends the value because it
        // may not stand there: `a="x<b>` gives `a="x">`, and "<b>" is then read as a tag.
        if (c == '"' || c == '\'') {
            out.append(char(c));
            ++q;
            while (q < size_ && data_[q] != c && data_[q] != '<') {
                if (data_[q] == '&')
                    q = reference(q, out);
                else
                    q = character(q, out);
            }
            out.append(char(c));
            if (q < size_ && data_[q] == c)
                ++q;
            else if (q < size_)
                out.append('>'); // an unclosed value ends the tag before the next markup
            if (q < size_ && data_[q] == '<')
                break;
            continue;
        }
        q = character(q, out);
    }
    pos_ = q;
}

// Writes the name and a '>' and drops what stands between them. "</a <b>" gives "</a>" and goes on
// at "<b>"; a "</" without a name becomes text.
void XMLRepair::endTag(QByteArray& out)
{
    const qsizetype nameStart = pos_ + 2;
    if (nameStart >= size_ || !isNameStart(data_[nameStart])) {
        out.append("&lt;");
        ++pos_;
        return;
    }
    const qsizetype name = nameEnd(nameStart);
    append(out, data_ + pos_, name - pos_);
    out.append('>');
    qsizetype q = name;
    while (q < size_ && data_[q] != '>' && data_[q] != '<')
        ++q;
    pos_ = q < size_ && data_[q] == '>' ? q + 1 : q;
}

// Checks the whole body before giving out any of it, because the choice to leave the section empty
// cannot be taken back once a piece is out. An unclosed section reaches to the end of the input.
void XMLRepair::startCData(QByteArray& out)
{
    const qsizetype body = pos_ + 9;
    const qsizetype close = find("]]>", body);
    const qsizetype bodyEnd = close < 0 ? size_ : close;
    if (utf8_ && !validUtf8(body, bodyEnd)) {
        out.append("<![CDATA[]]>");
        pos_ = close < 0 ? size_ : close + 3;
        return;
    }
    out.append("<![CDATA[");
    pos_ = body;
    cdataEnd_ = bodyEnd;
    cdataClosed_ = close >= 0;
    state_ = State::cdata;
}

// Copies up to the next control character, the limit or the end of the body, and drops the control
// character. An empty body goes straight to the closing "]]>", which is written for an unclosed
// section too.
void XMLRepair::copyCData(QByteArray& out, qsizetype limit)
{
    const qsizetype stop = std::min(cdataEnd_, pos_ + std::max<qsizetype>(limit - out.size(), 1));
    qsizetype q = pos_;
    while (q < stop && !isControl(data_[q]))
        ++q;
    append(out, data_ + pos_, q - pos_);
    pos_ = q < stop ? q + 1 : q;
    if (pos_ >= cdataEnd_) {
        out.append("]]>");
        pos_ = cdataClosed_ ? cdataEnd_ + 3 : size_;
        state_ = State::content;
    }
}

// Finds the end of the declaration: a '>' inside quotes, comments or the brackets of the internal
// subset does not count. The text is passed on unmended, and its entity names are collected so
// that `reference` leaves them to the parser.
void XMLRepair::readDoctype(QByteArray& out)
{
    qsizetype q = pos_ + 9;
    int depth = 0;
    uchar quote = 0;
    while (q < size_) {
        const uchar c = data_[q];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (startsWith(q, "<!--")) {
            // Comments are passed over whole, since an apostrophe in one would otherwise open a
            // quote.
            const qsizetype close = find("-->", q + 4);
            q = close < 0 ? size_ : close + 3;
            continue;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            ++q;
            break;
        }
        ++q;
    }
    // The keyword in capitals, however the document wrote it.
    const QByteArrayView declaration(reinterpret_cast<const char*>(data_) + pos_, q - pos_);
    out.append("<!DOCTYPE");
    out.append(declaration.sliced(9));
    doctypeSeen_ = true;
    if (declaration.size() <= maximumDoctype)
        doctype_ = "<!DOCTYPE" + declaration.sliced(9).toByteArray();
    for (qsizetype at = declaration.indexOf("<!ENTITY"); at >= 0 && declared_.size() < maximumDeclaredEntities;
         at = declaration.indexOf("<!ENTITY", at + 8)) {
        qsizetype start = at + 8;
        while (start < declaration.size() && isSpace(uchar(declaration[start])))
            ++start;
        qsizetype end = start;
        while (end < declaration.size() && isNameChar(uchar(declaration[end])))
            ++end;
        // A parameter entity has '%' where the name would start, which gives an empty name and is
        // left out.
        if (end > start)
            declared_.push_back(declaration.sliced(start, end - start).toByteArray());
    }
    pos_ = q;
}

// Expects a '&' at `at` and returns the input offset to go on from. Where no reference is
// recognised, the '&' alone is escaped and the characters after it are read again as ordinary
// text.
qsizetype XMLRepair::reference(qsizetype at, QByteArray& out) const
{
    const uchar* p = data_ + at;
    const uchar* end = data_ + size_;
    if (p + 1 < end && p[1] == '#') {
        const uchar* q = p + 2;
        const bool hex = q < end && (*q == 'x' || *q == 'X');
        q += hex ? 1 : 0;
        const uchar* digits = q;
        // Twelve digits, even hexadecimal ones, fit 64 bits, so the conversion cannot overflow. A
        // longer number does not meet its ';' here and becomes text.
        while (q < end && q - digits < 12 && (hex ? std::isxdigit(*q) != 0 : isDigit(*q)))
            ++q;
        quint64 value = 0;
        std::from_chars(reinterpret_cast<const char*>(digits), reinterpret_cast<const char*>(q), value, hex ? 16 : 10);
        if (q > digits && q < end && *q == ';') {
            if (isXmlCharacter(value))
                append(out, p, q + 1 - p);
            else
                out.append("&#xFFFD;");
            return q + 1 - data_;
        }
        out.append("&amp;");
        return at + 1;
    }
    const uchar* q = p + 1;
    while (q < end && q - p <= maximumEntityName &&
           (isAsciiLetter(*q) || isDigit(*q) || *q == '_' || *q == '-' || *q == '.'))
        ++q;
    if (q > p + 1 && q < end && *q == ';' && !isDigit(p[1])) {
        const std::string_view name(reinterpret_cast<const char*>(p + 1), q - p - 1);
        if (isPredefined(name) || isDeclared(name)) {
            append(out, p, q + 1 - p);
            return q + 1 - data_;
        }
        // "&nbsp;" is written as "&#xa0;", which a parser resolves without a declaration and in
        // whichever encoding the document has.
        if (const auto code = String::namedCharacterReference(name)) {
            out.append("&#x");
            out.append(QByteArray::number(uint(*code), 16));
            out.append(';');
            return q + 1 - data_;
        }
    }
    out.append("&amp;");
    return at + 1;
}

qsizetype XMLRepair::nameEnd(qsizetype at) const
{
    while (at < size_ && isNameChar(data_[at]))
        ++at;
    return at;
}

// A start beyond the end finds nothing, so callers may add the length of an opening mark without
// checking.
qsizetype XMLRepair::find(std::string_view what, qsizetype from) const
{
    if (from >= size_)
        return -1;
    return QByteArrayView(reinterpret_cast<const char*>(data_), size_)
        .indexOf(QByteArrayView(what.data(), what.size()), from);
}

bool XMLRepair::startsWith(qsizetype at, std::string_view what) const
{
    return at >= 0 && size_ - at >= qsizetype(what.size()) && std::memcmp(data_ + at, what.data(), what.size()) == 0;
}

bool XMLRepair::isDeclared(std::string_view name) const
{
    for (const QByteArray& declared : declared_) {
        if (std::string_view(declared.constData(), declared.size()) == name)
            return true;
    }
    return false;
}

// U+FFFE and U+FFFF count as valid here, being proper UTF-8.
bool XMLRepair::validUtf8(qsizetype from, qsizetype to) const
{
    const uchar* p = data_ + from;
    const uchar* end = data_ + to;
    while (p < end) {
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // No byte of the word has its top bit set, so all eight are ASCII and can be passed at
            // once.
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const int length = sequenceLength(p, end);
        if (length == 0)
            return false;
        p += length < 0 ? -length : length;
    }
    return true;
}

} // namespace pantry

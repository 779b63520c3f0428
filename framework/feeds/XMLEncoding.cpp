/*
 * Brings the bytes of an XML document into a form that the parser can read. `prepare` looks at the
 * first bytes, then at the XML declaration, and returns the input untouched as UTF-8, the input
 * untouched with a table of 256 characters, or a copy converted to UTF-8. ICU supplies the
 * converters; each is owned by a `Converter` and closed before the call returns, so nothing but
 * the constant label table is kept between documents.
 */
#include "framework/feeds/XMLEncoding.h"

#include "platform/log/Categories.h"

#include <memory>
#include <unicode/ucnv.h>

namespace pantry::XMLEncoding {

namespace {

struct ConverterDeleter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

// Null for a name that ICU does not know. ICU may also report mere warnings in `status`; U_FAILURE
// passes over these, so a usable converter is kept.
Converter open(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status))
        converter.reset();
    return converter;
}

bool startsWith(QByteArrayView bytes, std::initializer_list<uchar> prefix)
{
    // Bytes shorter than the prefix must fail here, or the loop would read past their end.
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (uchar c : prefix) {
        if (uchar(bytes[i++]) != c)
            return false;
    }
    return true;
}

// The encoding that the byte order mark or the first bytes show; none for ASCII-compatible
// bytes. `markSize` is set to the length of the mark.
const char* unicodeForm(QByteArrayView bytes, qsizetype& markSize)
{
    markSize = 0;
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        markSize = 3;
        return "UTF-8";
    }
    // Must be tested before the UTF-16LE mark: FF FE 00 00 also begins with FF FE and would
    // otherwise be taken for UTF-16LE.
    if (startsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) {
        markSize = 4;
        return "UTF-32LE";
    }
    if (startsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) {
        markSize = 4;
        return "UTF-32BE";
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        markSize = 2;
        return "UTF-16BE";
    }
    if (startsWith(bytes, {0xFF, 0xFE})) {
        markSize = 2;
        return "UTF-16LE";
    }
    if (bytes.size() < 4)
        return nullptr;
    // Without a mark, the place of the zero bytes around the ASCII characters that open a document
    // shows the width and the byte order: `<?` as 3C 00 3F 00 is UTF-16LE, and `<` as 00 00 00 3C
    // is UTF-32BE.
    const bool zero[4] = {bytes[0] == 0, bytes[1] == 0, bytes[2] == 0, bytes[3] == 0};
    if (!zero[0] && zero[1] && zero[2] && zero[3])
        return "UTF-32LE";
    if (zero[0] && zero[1] && zero[2] && !zero[3])
        return "UTF-32BE";
    if (!zero[0] && zero[1] && !zero[2] && zero[3])
        return "UTF-16LE";
    if (zero[0] && !zero[1] && zero[2] && !zero[3])
        return "UTF-16BE";
    return nullptr;
}

// The encoding name of the XML declaration at the start of ASCII-compatible bytes.
QByteArray declaredName(QByteArrayView bytes)
{
    const QByteArrayView head = bytes.first(std::min<qsizetype>(bytes.size(), 1024));
    const qsizetype open = head.indexOf("<?xml");
    if (open < 0)
        return {};
    const qsizetype close = head.indexOf("?>", open);
    // Ending at `?>` keeps an `encoding` in the document's own text from being taken for the
    // declared one. If no `?>` lies in the head, the rest of the head is searched.
    const QByteArrayView declaration = head.sliced(open, (close < 0 ? head.size() : close) - open);
    const qsizetype key = declaration.indexOf("encoding");
    if (key < 0)
        return {};
    // 8 is the length of `encoding`. For `encoding = 'GB2312'` the loop skips the spaces and the
    // equals sign, the single quote is remembered as the one that must close the value, and the
    // result is `gb2312`.
    qsizetype at = key + 8;
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '=' || declaration[at] == '\t'))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const char quote = declaration[at++];
    const qsizetype end = declaration.indexOf(quote, at);
    if (end < 0)
        return {};
    // Lower case matters, because `superset` and `prepare` compare the name exactly.
    return declaration.sliced(at, end - at).toByteArray().trimmed().toLower();
}

// Labels whose documents are, in practice, written in a superset.
QByteArray superset(const QByteArray& name)
{
    static const struct {
        const char* label;
        const char* encoding;
    } labels[] = {
        {"iso-8859-1", "windows-1252"},
        {"iso8859-1", "windows-1252"},
        {"iso_8859-1", "windows-1252"},
        {"latin1", "windows-1252"},
        {"l1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"ascii", "windows-1252"},
        {"gb2312", "GBK"},
        {"gb_2312-80", "GBK"},
        {"csgb2312", "GBK"},
        {"x-gbk", "GBK"},
        {"euc-cn", "GBK"},
        {"euc-kr", "windows-949"},
        {"ks_c_5601-1987", "windows-949"},
    };
    for (const auto& entry : labels) {
        if (name == entry.label)
            return entry.encoding;
    }
    // A name outside the table goes to ICU as it was declared.
    return name;
}

// Asks for the converter's type rather than its name, so that other names for the same encodings
// are caught too.
bool isUnicodeForm(UConverter* converter)
{
    switch (ucnv_getType(converter)) {
    case UCNV_UTF8:
    case UCNV_CESU8:
    case UCNV_UTF16:
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF32:
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
        return true;
    default:
        return false;
    }
}

// Whether the printable ASCII bytes and the XML white space stand for themselves.
bool isAsciiCompatible(const std::array<int, 256>& map)
{
    // Markup is written with these bytes, so an encoding that puts `<` elsewhere, as EBCDIC does,
    // fails. The other control bytes may map to anything.
    for (int byte = 0; byte < 0x80; ++byte) {
        const bool needed = byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
        if (needed && map[byte] != byte)
            return false;
    }
    return true;
}

// Converts through a UTF-16 pivot buffer and grows the output as needed. `in`, `written` and the
// two pivot pointers carry the position from one round to the next. The result is empty when ICU
// reports a failure.
QByteArray toUtf8(QByteArrayView bytes, UConverter* source)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter target = open("UTF-8");
    if (!target)
        return {};
    QByteArray out;
    // A first guess of one and a half times the input: 1000 bytes get 1516. The extra 16 give even
    // an empty input a buffer that can grow by half.
    out.resize(bytes.size() + bytes.size() / 2 + 16);
    const char* in = bytes.data();
    const char* inEnd = in + bytes.size();
    char* written = out.data();
    UChar pivot[1024];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    bool reset = true;
    for (;;) {
        status = U_ZERO_ERROR;
        char* limit = out.data() + out.size();
        ucnv_convertEx(target.get(), source, &written, limit, &in, inEnd, pivot, &pivotSource, &pivotTarget,
                       pivot + std::size(pivot), reset, true, &status);
        // Only the first round may reset the converters; a later reset would lose characters still
        // waiting in them or in the pivot.
        reset = false;
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        // Resizing may move the buffer, so the position is kept as an offset and the pointer is
        // made anew.
        const qsizetype used = written - out.data();
        out.resize(out.size() + out.size() / 2);
        written = out.data() + used;
    }
    out.truncate(written - out.data());
    if (U_FAILURE(status)) {
        qCWarning(lcFeeds) << "Could not convert a feed from" << ucnv_getName(source, &status);
        return {};
    }
    out.squeeze();
    return out;
}

// Starting after the mark keeps it from turning into a character of the text. The new bytes have
// no mark, so `start` stays 0 and the other fields keep their UTF-8 defaults.
Prepared converted(const QByteArray& document, qsizetype start, UConverter* source)
{
    Prepared prepared;
    prepared.bytes = toUtf8(QByteArrayView(document).sliced(start), source);
    return prepared;
}

// The character of each byte in a single-byte encoding, U+FFFD for bytes it leaves undefined;
// false when the encoding is not single-byte.
bool singleByteMap(UConverter* converter, std::array<int, 256>& map)
{
    // This test must come before the callback is set: `prepare` goes on to use a multi-byte
    // converter for the whole document, and that callback would make it stop at the first invalid
    // byte.
    if (ucnv_getMaxCharSize(converter) != 1)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (int byte = 0; byte < 256; ++byte) {
        const char in = char(byte);
        const char* source = &in;
        UChar out[4];
        UChar* target = out;
        status = U_ZERO_ERROR;
        // Each byte is converted by itself from a fresh state. Only a result of exactly one UTF-16
        // unit that is no surrogate counts: in windows-1252 the byte 0x80 gives U+20AC.
        ucnv_reset(converter);
        ucnv_toUnicode(converter, &target, out + 4, &source, source + 1, nullptr, true, &status);
        map[byte] = U_SUCCESS(status) && target == out + 1 && !U16_IS_SURROGATE(out[0]) ? out[0] : 0xFFFD;
    }
    return true;
}

} // namespace

Prepared prepare(const QByteArray& document)
{
    qsizetype markSize = 0;
    if (const char* form = unicodeForm(document, markSize)) {
        // Marked UTF-8 needs no conversion; the buffer stays shared and only `start` moves past
        // the three bytes.
        if (qstrcmp(form, "UTF-8") == 0) {
            Prepared prepared;
            prepared.bytes = document;
            prepared.start = markSize;
            return prepared;
        }
        Converter source = open(form);
        // If ICU cannot open the converter, the bytes go on unchanged as UTF-8.
        return source ? converted(document, markSize, source.get()) : Prepared{document};
    }

    const QByteArray declared = declaredName(document);
    Prepared utf8{document};
    // An empty document or one without a declaration ends here too, before any converter is
    // opened.
    if (declared.isEmpty() || declared == "utf-8" || declared == "utf8")
        return utf8;
    Converter source = open(superset(declared).constData());
    if (!source) {
        qCInfo(lcFeeds) << "A feed declares an unknown encoding; reading it as UTF-8:" << declared;
        return utf8;
    }
    // Bytes that spell out their declaration in ASCII are no UTF-16 or UTF-32, whatever it says.
    if (isUnicodeForm(source.get()))
        return utf8;
    Prepared prepared{document};
    if (!singleByteMap(source.get(), prepared.map))
        return converted(document, 0, source.get());
    // `utf8` is a separate object, so the table just filled is dropped with `prepared`.
    if (!isAsciiCompatible(prepared.map))
        return utf8;
    UErrorCode status = U_ZERO_ERROR;
    // Expat asks its unknown-encoding handler about a name it does not have built in, and that
    // handler supplies `map`. The name is copied here, before the converter that owns it is
    // closed.
    prepared.encoding = ucnv_getName(source.get(), &status);
    prepared.utf8 = false;
    return prepared;
}

} // namespace pantry::XMLEncoding

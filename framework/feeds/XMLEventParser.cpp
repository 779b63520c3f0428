#include "framework/feeds/XMLEventParser.h"

// The system library is built with DTD support; its header shows those calls only so.
#define XML_DTD
#include <expat.h>
#include <cstring>
#include <limits>
#include <memory>
#include <unicode/ucnv.h>

namespace pantry {

namespace {

constexpr char separator = '\x01';
// Internal entities may expand a document at most this much, once it has produced a
// megabyte of text; the total text is bounded separately below.
constexpr float maximumAmplification = 16.0f;
constexpr unsigned long long amplificationThreshold = 1024 * 1024;
constexpr qsizetype textAllowance = 1024 * 1024;

enum Code { aborted = 512, tooMuchText = 513 };

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Splits an expat name "uri\1local\1prefix" into its local and qualified names.
struct Name {
    QString uri;
    QString local;
    QString qualified;

    explicit Name(const XML_Char* name)
    {
        const char* first = std::strchr(name, separator);
        if (!first) {
            local = QString::fromUtf8(name);
            qualified = local;
            return;
        }
        uri = QString::fromUtf8(name, first - name);
        const char* localStart = first + 1;
        const char* second = std::strchr(localStart, separator);
        local = second ? QString::fromUtf8(localStart, second - localStart) : QString::fromUtf8(localStart);
        qualified = second ? QString::fromUtf8(second + 1) + u':' + local : local;
    }
};

// Single-byte encodings that expat does not know itself, mapped through ICU.
int unknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status) || !converter)
        return XML_STATUS_ERROR;
    const bool singleByte = ucnv_getMaxCharSize(converter) == 1;
    for (int byte = 0; byte < 256 && singleByte; ++byte) {
        const char in = char(byte);
        const char* source = &in;
        UChar out[4];
        UChar* target = out;
        status = U_ZERO_ERROR;
        ucnv_reset(converter);
        ucnv_toUnicode(converter, &target, out + 4, &source, source + 1, nullptr, true, &status);
        info->map[byte] = U_SUCCESS(status) && target == out + 1 && !U16_IS_SURROGATE(out[0]) ? out[0] : -1;
    }
    ucnv_close(converter);
    if (!singleByte)
        return XML_STATUS_ERROR;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

} // namespace

struct XMLEventParser::Run {
    XMLEventParser& owner;
    XML_Parser parser;
    qsizetype textLimit;
    qsizetype textSeen = 0;
    XMLAttributes attributes;

    void fail(int code, const QString& message)
    {
        if (!owner.error_)
            owner.error_ = URLError{URLError::xmlDomain, code, message};
        XML_StopParser(parser, XML_FALSE);
    }

    static void start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* run = static_cast<Run*>(data);
        run->attributes.clear();
        for (const XML_Char** a = attributes; a && a[0] && a[1]; a += 2)
            run->attributes.append({Name(a[0]).qualified, QString::fromUtf8(a[1])});
        const Name element(name);
        if (run->owner.delegate_)
            run->owner.delegate_->didStartElement(run->owner, element.local, element.uri, element.qualified, run->attributes);
        run->checkAbort();
    }

    static void end(void* data, const XML_Char* name)
    {
        auto* run = static_cast<Run*>(data);
        const Name element(name);
        if (run->owner.delegate_)
            run->owner.delegate_->didEndElement(run->owner, element.local, element.uri, element.qualified);
        run->checkAbort();
    }

    static void text(void* data, const XML_Char* characters, int length)
    {
        auto* run = static_cast<Run*>(data);
        run->textSeen += length;
        if (run->textSeen > run->textLimit) {
            run->fail(tooMuchText, QStringLiteral("The document expands to too much text."));
            return;
        }
        if (run->owner.delegate_)
            run->owner.delegate_->foundCharacters(run->owner, QString::fromUtf8(characters, length));
        run->checkAbort();
    }

    void checkAbort()
    {
        if (owner.aborted_)
            fail(aborted, QStringLiteral("The parse was aborted."));
    }
};

bool XMLEventParser::parse()
{
    aborted_ = false;
    error_.reset();
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, separator));
    if (!parser) {
        error_ = URLError{URLError::xmlDomain, XML_ERROR_NO_MEMORY, QStringLiteral("Out of memory.")};
        return false;
    }
    Run run{*this, parser.get(), data_.size() + textAllowance, 0, {}};
    XML_SetReturnNSTriplet(parser.get(), 1);
    // No external entity or DTD is ever read: expat fetches nothing itself, and without a
    // handler for them external references are skipped.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), maximumAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), amplificationThreshold);
    XML_SetUnknownEncodingHandler(parser.get(), unknownEncoding, nullptr);
    XML_SetUserData(parser.get(), &run);
    XML_SetElementHandler(parser.get(), Run::start, Run::end);
    XML_SetCharacterDataHandler(parser.get(), Run::text);
    if (delegate_)
        delegate_->parserDidStartDocument(*this);

    const char* bytes = data_.constData();
    qsizetype left = data_.size();
    bool ok = true;
    constexpr qsizetype chunk = std::numeric_limits<int>::max() / 2;
    do {
        const int size = int(std::min(left, chunk));
        left -= size;
        ok = XML_Parse(parser.get(), bytes, size, left == 0) == XML_STATUS_OK;
        bytes += size;
    } while (ok && left > 0);
    if (!ok && !error_) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        error_ = URLError{URLError::xmlDomain, int(code),
                          QString::fromUtf8(XML_ErrorString(code)) + QStringLiteral(" at line ")
                              + QString::number(XML_GetCurrentLineNumber(parser.get()))};
    }
    return !error_;
}

} // namespace pantry

/*
 * Reads an XML document with expat and passes its elements and text to a delegate, first strictly
 * and, after an ordinary mistake, once more from the start with mistakes mended. `parse` prepares
 * the bytes, `read` feeds them in pieces to a `Run`, and the static handlers of `Run` call the
 * delegate. In the second reading `XMLRepair` supplies the pieces, and `resume` replaces a failed
 * run by one that goes on after a marked element. Depth, text count and flags live in the owner,
 * so they carry over between the runs of one reading. The delegate hears a document start for each
 * reading.
 */
#include "framework/feeds/XMLEventParser.h"

#include "framework/feeds/XMLEncoding.h"
#include "framework/feeds/XMLRepair.h"
#include "framework/text/HtmlEntities.h"
#include "platform/log/Categories.h"

#include <QScopeGuard>
#include <QStringDecoder>

// The system library is built with DTD support; its header shows those calls only so.
#define XML_DTD
#include <cstring>
#include <expat.h>
#include <memory>

namespace pantry {

namespace {

// The parser reads the document in pieces of this size, so that it never holds a copy of
// the whole document.
constexpr qsizetype pieceSize = 64 * 1024;
// After an element is left out, mending starts again from its start, and the next mistake
// is often near: pieces start this small and double, so that a feed with a mistake in every
// item is not mended a whole piece ahead for each.
constexpr qsizetype firstPieceAfterSkip = 2 * 1024;
// Internal entities may expand a document at most this much, once it has produced a
// megabyte of text; the total text is bounded separately below.
constexpr float maximumAmplification = 16.0f;
constexpr unsigned long long amplificationThreshold = 1024 * 1024;
// Added to the document's size to give the text limit: 3 MiB of input may yield 4 MiB of text.
constexpr qsizetype textAllowance = 1024 * 1024;
// Elements deeper than this are not read again after a mistake inside them.
constexpr int replayDepth = 8;
// Past this many elements left out, a document is read only up to its next mistake.
constexpr int maximumSkips = 1000;

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Cuts after the last colon, so `a:b` gives `b`; a name without a colon stays whole. The result
// views the caller's bytes.
QByteArrayView localPart(QByteArrayView qualified)
{
    const qsizetype colon = qualified.lastIndexOf(':');
    return colon < 0 ? qualified : qualified.sliced(colon + 1);
}

bool isNamespaceDeclaration(QByteArrayView name)
{
    return name == "xmlns" || name.startsWith("xmlns:");
}

// These errors end the parse for good, with no second reading and no `resume`, so that mending
// cannot get past a limit or an abort. The codes compared are partly this class's own and partly
// expat's.
bool isFatal(const platform::Error& error)
{
    return error.code == XMLEventParser::aborted || error.code == XMLEventParser::tooMuchText ||
           error.code == XMLEventParser::tooDeep || error.code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH ||
           error.code == XML_ERROR_NO_MEMORY;
}

QByteArray utf8Of(char32_t code)
{
    return QString::fromUcs4(&code, 1).toUtf8();
}

} // namespace

// The name must match in full, prefix and case included. The stored views point into expat's
// memory and hold only during the start event; the returned string is a copy.
std::optional<QString> XMLAttributeList::value(QByteArrayView name) const
{
    for (const Attribute& attribute : attributes_) {
        if (attribute.name == name)
            return QString::fromUtf8(attribute.value);
    }
    return std::nullopt;
}

// Lives on the stack of `parse` and must outlast its runs, whose parsers hold a pointer to its
// byte table.
struct XMLEventParser::Input {
    XMLEncoding::Prepared prepared;

    explicit Input(const QByteArray& data) : prepared(XMLEncoding::prepare(data)) { }
};

// The state of a reading with mistakes mended.
struct XMLEventParser::Recovery {
    // An element that may be left out whole: its depth, the root being 1, and the position
    // `takeTagAt` gave for its start tag, which `skipElement` gets back.
    struct Mark {
        int depth;
        qsizetype input;
    };

    XMLRepair repair;
    // `end` removes the marks of closed elements; the last one left is where `resume` goes back
    // to.
    std::vector<Mark> marks;
    std::vector<QByteArray> openNames; // of the open elements up to `replayDepth`
    std::optional<qsizetype> currentTag;
    qint64 outputBase = 0;
    // Prefix bytes fed again so far. The budget is the document's size, but at least 1 MiB, so
    // that many skips under a long DOCTYPE cannot multiply the work without bound.
    qsizetype replayed = 0;
    qsizetype replayBudget = 0;
    int skips = 0;

    explicit Recovery(const Input& input)
        : repair(input.prepared.view(), input.prepared.utf8),
          replayBudget(std::max<qsizetype>(input.prepared.view().size(), 1024 * 1024))
    {
    }
};

// One expat parser; after a mistake it cannot pass, the reading goes on in a new one that
// first reads a prefix (the declarations and the open elements) whose events are not sent.
struct XMLEventParser::Run {
    XMLEventParser& owner;
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser;
    qsizetype prefixSize = 0;
    qsizetype textLimit;
    XMLAttributeList attributes;
    std::optional<platform::Error> error;

    Run(XMLEventParser& owner_, const Input& input, const QByteArray& prefix)
        : owner(owner_),
          parser(XML_ParserCreate(input.prepared.encoding.constData())),
          prefixSize(prefix.size()),
          textLimit(input.prepared.view().size() + textAllowance)
    {
        // The failure is kept in `error`, which `parse` checks before it touches the null parser.
        if (!parser) {
            error = platform::Error{QStringLiteral("Out of memory."), XML_ERROR_NO_MEMORY};
            return;
        }
        // No external entity or DTD is ever read: expat fetches nothing itself, and without a
        // handler for them external references are skipped.
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), maximumAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), amplificationThreshold);
        XML_SetUnknownEncodingHandler(parser.get(), encoding, const_cast<int*>(input.prepared.map.data()));
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), start, end);
        // A run that takes over in mid-document must start with the text setting the delegate last
        // chose.
        listen(owner.wantsText_);
        if (!prefix.isEmpty())
            parse(prefix, false);
    }

    void listen(bool wantsText)
    {
        // Without these handlers, text reaches neither the delegate nor the count in `deliver`.
        XML_SetCharacterDataHandler(parser.get(), wantsText ? text : nullptr);
        XML_SetSkippedEntityHandler(parser.get(), wantsText ? skippedEntity : nullptr);
    }

    // False when the run has ended with an error, or was stopped.
    bool parse(QByteArrayView bytes, bool final)
    {
        if (error)
            return false;
        if (XML_Parse(parser.get(), bytes.data(), int(bytes.size()), final) == XML_STATUS_OK)
            return true;
        // When a handler has called `fail`, XML_Parse reports an error as well, and the reason
        // already set is kept. After a mere stop `error` stays empty, and `read` returns success.
        if (!error && !owner.stopped_) {
            const XML_Error code = XML_GetErrorCode(parser.get());
            error = platform::Error{QString::fromUtf8(XML_ErrorString(code)) + QStringLiteral(" at line ") +
                                        QString::number(XML_GetCurrentLineNumber(parser.get())),
                                    int(code)};
        }
        return false;
    }

    // The index is that of the current event, so whatever begins inside the prefix is muted. The
    // first run has an empty prefix and mutes nothing.
    bool inPrefix() const { return XML_GetCurrentByteIndex(parser.get()) < prefixSize; }

    void fail(int code, const QString& message)
    {
        // The first reason wins. XML_FALSE makes the stop final; this parser cannot be resumed.
        if (!error)
            error = platform::Error{message, code};
        XML_StopParser(parser.get(), XML_FALSE);
    }

    // Follows the delegate calls in the handlers, so that a flag raised during one takes effect at
    // once. An abort is an error, a stop is not.
    void checkFlags()
    {
        if (owner.aborted_)
            fail(aborted, QStringLiteral("The parse was aborted."));
        else if (owner.stopped_)
            XML_StopParser(parser.get(), XML_FALSE);
    }

    void deliver(QByteArrayView characters)
    {
        // The count is reset only by `read`. Text of elements later left out still counts, and a
        // run made by `resume` gets no new allowance.
        owner.textSeen_ += characters.size();
        if (owner.textSeen_ > textLimit) {
            fail(tooMuchText, QStringLiteral("The document expands to too much text."));
            return;
        }
        if (owner.delegate_)
            owner.delegate_->foundCharacters(owner, characters);
        checkFlags();
    }

    void noteStart(const XMLName& name)
    {
        Recovery* recovery = owner.recovery_;
        if (!recovery)
            return;
        // Turns the index within this run into a position in the whole mended output: with a
        // prefix of 30 bytes and a base of 5000, a tag at index 130 lies at 5100.
        const qint64 output = XML_GetCurrentByteIndex(parser.get()) - prefixSize + recovery->outputBase;
        recovery->currentTag = recovery->repair.takeTagAt(output);
        if (owner.depth_ <= replayDepth) {
            // Entry i names the open element at depth i + 1. `end` leaves names in place, so this
            // resize is what drops those of closed elements.
            recovery->openNames.resize(owner.depth_);
            recovery->openNames.back() = name.qualified.toByteArray();
        }
    }

    static void start(void* data, const XML_Char* rawName, const XML_Char** rawAttributes)
    {
        auto* run = static_cast<Run*>(data);
        // Elements of the prefix must not be counted, since `resume` has already set the depth
        // they stand for.
        if (run->inPrefix())
            return;
        XMLEventParser& owner = run->owner;
        if (++owner.depth_ > maximumDepth) {
            run->fail(tooDeep, QStringLiteral("Elements nest too deep."));
            return;
        }
        const QByteArrayView qualified(rawName);
        const XMLName name{qualified, localPart(qualified)};
        run->attributes.attributes_.clear();
        // Expat gives names and values in turn, closed by a null. Namespace declarations and
        // values that are too long are left out, but the element is still reported.
        for (const XML_Char** a = rawAttributes; a && a[0] && a[1]; a += 2) {
            const QByteArrayView attributeName(a[0]);
            const QByteArrayView value(a[1]);
            if (!isNamespaceDeclaration(attributeName) && value.size() <= maximumAttributeSize)
                run->attributes.attributes_.push_back({attributeName, value});
        }
        // Comes before the delegate call, so that a `markSkippable` made from within it finds the
        // tag of this element.
        run->noteStart(name);
        if (owner.delegate_)
            owner.delegate_->didStartElement(owner, name, run->attributes);
        run->checkFlags();
    }

    static void end(void* data, const XML_Char* rawName)
    {
        auto* run = static_cast<Run*>(data);
        if (run->inPrefix())
            return;
        XMLEventParser& owner = run->owner;
        const QByteArrayView qualified(rawName);
        if (owner.delegate_)
            owner.delegate_->didEndElement(owner, XMLName{qualified, localPart(qualified)});
        if (Recovery* recovery = owner.recovery_) {
            // `depth_` still counts the element being closed. Its marks and any deeper ones must
            // go, or a later mistake would take back an element that the delegate has received
            // whole.
            while (!recovery->marks.empty() && recovery->marks.back().depth >= owner.depth_)
                recovery->marks.pop_back();
        }
        // Once the root has closed, a mended reading takes a later ordinary mistake as the end of
        // the document.
        if (--owner.depth_ == 0)
            owner.rootEnded_ = true;
        run->checkFlags();
    }

    // Expat may hand over one stretch of text in several calls, so the delegate can get it in
    // parts.
    static void text(void* data, const XML_Char* characters, int length)
    {
        auto* run = static_cast<Run*>(data);
        if (!run->inPrefix())
            run->deliver(QByteArrayView(characters, length));
    }

    // A reference to an entity that only an external DTD (never read) could declare: the HTML
    // character of that name, or nothing.
    static void skippedEntity(void* data, const XML_Char* name, int isParameter)
    {
        auto* run = static_cast<Run*>(data);
        if (isParameter || run->inPrefix())
            return;
        if (const auto code = String::namedCharacterReference(name))
            run->deliver(utf8Of(*code));
    }

    static int encoding(void* data, const XML_Char*, XML_Encoding* info)
    {
        const int* map = static_cast<const int*>(data);
        std::memcpy(info->map, map, sizeof(info->map));
        // Each byte is a whole character in the encodings that come here, so no conversion
        // function is needed.
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }
};

// Takes effect at once in the current run and is kept for those that `resume` makes. Each reading
// starts with text off.
void XMLEventParser::setWantsText(bool wants)
{
    wantsText_ = wants;
    if (run_)
        run_->listen(wants);
}

// Tries UTF-8 first, then the table of a single-byte document while it is being parsed, and last
// Latin-1, which accepts any byte. In a windows-1252 document a lone byte 0x80 is not valid UTF-8
// and becomes U+20AC.
QString XMLEventParser::decodedBytes(const QByteArray& bytes) const
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    if (input_ && !input_->prepared.utf8) {
        text.clear();
        for (const char byte : bytes)
            text += QChar(char16_t(input_->prepared.map[uchar(byte)]));
        return text;
    }
    return QString::fromLatin1(bytes);
}

// Marks the element whose start tag came last. Does nothing in the strict reading, or when the
// repair gave no position for that tag.
void XMLEventParser::markSkippable()
{
    if (recovery_ && recovery_->currentTag)
        recovery_->marks.push_back({depth_, *recovery_->currentTag});
}

platform::Result<void> XMLEventParser::parse()
{
    const Input input(data_);
    input_ = &input;
    // `input_` points to a local, so it must be cleared on every way out; `recovery_` is cleared
    // below for the same reason.
    const auto done = qScopeGuard([this] { input_ = nullptr; });
    platform::Result<void> strict = read(input, nullptr);
    if (strict || isFatal(strict.error()))
        return strict;
    qCInfo(lcFeeds) << "Reading a document again with its mistakes mended:" << strict.error().message;
    Recovery recovery(input);
    platform::Result<void> mended = read(input, &recovery);
    recovery_ = nullptr;
    if (recovery.skips > 0)
        qCInfo(lcFeeds) << "Left out" << recovery.skips << "elements holding mistakes that could not be mended";
    return mended;
}

platform::Result<void> XMLEventParser::read(const Input& input, Recovery* recovery)
{
    recovery_ = recovery;
    depth_ = 0;
    textSeen_ = 0;
    aborted_ = false;
    stopped_ = false;
    wantsText_ = false;
    rootEnded_ = false;
    bool rootSeen = false;
    if (delegate_)
        delegate_->parserDidStartDocument(*this);
    const auto forgetRun = qScopeGuard([this] { run_ = nullptr; });
    auto run = std::make_unique<Run>(*this, input, QByteArray());
    run_ = run.get();
    const QByteArrayView bytes = input.prepared.view();
    qsizetype offset = 0;
    QByteArray piece;
    qsizetype mendedPiece = pieceSize;
    for (;;) {
        bool more = false;
        bool ok = false;
        if (recovery) {
            piece.resize(0);
            more = recovery->repair.next(piece, mendedPiece);
            // After a skip the pieces are 2, 4, 8, 16 and 32 KiB, then 64 KiB again.
            mendedPiece = std::min(mendedPiece * 2, pieceSize);
            ok = run->parse(piece, !more);
        } else {
            // 150 KiB are read as 64, 64 and 22 KiB. An empty document gives one empty final
            // piece, which expat reports as an error.
            const qsizetype size = std::min(pieceSize, bytes.size() - offset);
            more = offset + size < bytes.size();
            ok = run->parse(bytes.sliced(offset, size), !more);
            offset += size;
        }
        // The depth may be back at 0 after a piece, so `rootEnded_` covers a root that opened and
        // closed within it.
        rootSeen = rootSeen || depth_ > 0 || rootEnded_;
        if (ok && more)
            continue;
        // A stop must return here, as it may leave `error` empty; past this point a failed run has
        // it set.
        if (ok || stopped_)
            return {};
        const platform::Error error = *run->error;
        if (!recovery || isFatal(error))
            return error;
        if (rootEnded_)
            return {};
        if (resume(input, *recovery, run)) {
            mendedPiece = firstPieceAfterSkip;
            continue;
        }
        // Without a root the error stands. Otherwise what the delegate has received is kept and
        // the reading counts as a success.
        if (!rootSeen)
            return error;
        qCInfo(lcFeeds) << "A feed was read only up to a mistake:" << error.message;
        return {};
    }
}

bool XMLEventParser::resume(const Input& input, Recovery& recovery, std::unique_ptr<Run>& run)
{
    // One less than the mark's depth is the number of elements to reopen: a mark at depth 9 needs
    // eight names and passes, one at depth 10 does not.
    if (recovery.marks.empty() || recovery.marks.back().depth - 1 > replayDepth || recovery.skips >= maximumSkips)
        return false;
    const Recovery::Mark mark = recovery.marks.back();
    // For a mark at depth 3 inside `rss` and `channel`, the prefix is the doctype followed by
    // `<rss><channel>`, without their attributes.
    QByteArray prefix = recovery.repair.doctype();
    for (int depth = 1; depth < mark.depth; ++depth)
        prefix += '<' + recovery.openNames[depth - 1] + '>';
    // The last test stands before any change, so a refusal leaves the state as it was.
    if (recovery.replayed + prefix.size() > recovery.replayBudget)
        return false;

    // Marks of outer elements stay, so a further mistake before a new mark leaves out the next
    // larger element.
    recovery.marks.pop_back();
    depth_ = mark.depth - 1;
    recovery.openNames.resize(depth_);
    if (delegate_)
        delegate_->didSkipElement(*this);
    // The repair gets the name of the parent, or an empty one when the root itself is left out.
    recovery.repair.skipElement(mark.input, depth_ > 0 ? QByteArrayView(recovery.openNames.back()) : QByteArrayView());
    recovery.replayed += prefix.size();
    ++recovery.skips;
    // Read after the skip, so that positions in the new run count from what the repair has
    // produced by then.
    recovery.outputBase = recovery.repair.produced();
    run = std::make_unique<Run>(*this, input, prefix);
    // The assignment above destroyed the old run, so the pointer must be renewed before anything
    // uses it.
    run_ = run.get();
    return true;
}

} // namespace pantry

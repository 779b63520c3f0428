#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace pantry {

class XMLEventParser;

// An element name as the document writes it, in UTF-8; valid during the call only.
struct XMLName {
    QByteArrayView qualified; // "dc:date"
    QByteArrayView local;     // "date": after the prefix, when there is one
};

// The attributes of a start tag, in document order: names as written (with their prefixes),
// values with their references resolved, both UTF-8 and valid during the call only.
// Namespace declarations are not among them.
class XMLAttributeList {
public:
    struct Attribute {
        QByteArrayView name;
        QByteArrayView value;
    };

    qsizetype size() const { return qsizetype(attributes_.size()); }
    bool isEmpty() const { return attributes_.empty(); }
    auto begin() const { return attributes_.cbegin(); }
    auto end() const { return attributes_.cend(); }
    // The value of the attribute with that name (compared exactly); none when absent.
    std::optional<QString> value(QByteArrayView name) const;

private:
    friend class XMLEventParser;
    std::vector<Attribute> attributes_;
};

// Receives the events of an `XMLEventParser` run, in document order.
class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    // A reading starts; a document that had to be mended is read twice, and this comes first
    // each time, so the delegate starts over here.
    virtual void parserDidStartDocument(XMLEventParser&) { }
    virtual void didStartElement(XMLEventParser& parser, const XMLName& name, const XMLAttributeList& attributes) = 0;
    virtual void didEndElement(XMLEventParser& parser, const XMLName& name) = 0;
    // Text with its references resolved, in UTF-8; character data sections arrive here too.
    // Only sent while `wantsText` is on.
    virtual void foundCharacters(XMLEventParser& parser, QByteArrayView text) = 0;
    // The innermost element marked with `markSkippable` held a mistake that could not be
    // mended: it is left out from its start on, the events of it that were sent count for
    // nothing, and the reading goes on after it at `depth()`.
    virtual void didSkipElement(XMLEventParser&) { }
};

// An event-driven XML reader over expat, made for documents from the web.
//
// The document's encoding comes from its byte order mark, its first bytes or its declaration
// (XMLEncoding.h). Namespaces are not processed: names arrive as written, so a prefix that was
// never declared is no mistake. A document that is not well-formed is read a second time with
// the common mistakes of hand-made feeds mended (XMLRepair.h); a mistake left inside an element
// marked skippable drops that element only, and any other one, once the root element has
// started, ends the reading with what was read.
//
// It never loads external entities or DTDs and never touches the network; internal entities
// expand only within bounds, and elements nest only so deep, so hostile documents end with an
// error instead of exhausting memory. It holds a copy of the document only when its encoding
// is converted, and otherwise a small window of it.
class XMLEventParser {
public:
    enum Code {
        aborted = 512,
        tooMuchText = 513,
        tooDeep = 514,
    };

    explicit XMLEventParser(const QByteArray& data) : data_(data) { }

    void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
    // Runs to the end (or until stopped); the error of a document that cannot be read.
    platform::Result<void> parse();

    // From inside a callback: stops the run, which then fails.
    void abortParsing() { aborted_ = true; }
    // From inside a callback: ends the run early, as a success.
    void stopParsing() { stopped_ = true; }
    // From inside a start callback: the element just started may be dropped whole when it
    // holds a mistake that cannot be mended.
    void markSkippable();
    // Whether `foundCharacters` is sent; off by default, since text nobody reads need not
    // reach the delegate at all.
    void setWantsText(bool wants);
    // The number of elements open, the one just started included.
    int depth() const { return depth_; }
    // Bytes the document carries in another form (base64) as text: UTF-8 when they are, else
    // read in the document's own single-byte encoding, else as Latin-1.
    QString decodedBytes(const QByteArray& bytes) const;

    // Elements nest at most this deep.
    static constexpr int maximumDepth = 256;
    // Attribute values longer than this many bytes are left out.
    static constexpr qsizetype maximumAttributeSize = 64 * 1024;

private:
    struct Input;
    struct Run;
    struct Recovery;

    platform::Result<void> read(const Input& input, Recovery* recovery);
    // Drops the innermost element marked skippable and goes on after it in a new run; false
    // when there is none, or the bounds on dropping are reached.
    bool resume(const Input& input, Recovery& recovery, std::unique_ptr<Run>& run);

    QByteArray data_;
    XMLParserDelegate* delegate_ = nullptr;
    Recovery* recovery_ = nullptr;
    Run* run_ = nullptr;
    const Input* input_ = nullptr;
    qsizetype textSeen_ = 0;
    int depth_ = 0;
    bool aborted_ = false;
    bool stopped_ = false;
    bool wantsText_ = false;
    bool rootEnded_ = false;
};

} // namespace pantry

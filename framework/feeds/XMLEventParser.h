#pragma once

#include "framework/feeds/URLLoading.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringView>

namespace pantry {

class XMLEventParser;

using XMLAttributes = QList<QPair<QString, QString>>;

// Receives the events of an `XMLEventParser` run, in document order.
class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    virtual void parserDidStartDocument(XMLEventParser&) {}
    virtual void didStartElement(XMLEventParser& parser, QStringView elementName, QStringView namespaceURI,
                                 QStringView qualifiedName, const XMLAttributes& attributes) = 0;
    virtual void didEndElement(XMLEventParser& parser, QStringView elementName, QStringView namespaceURI,
                               QStringView qualifiedName) = 0;
    // Text with its entities resolved; character data sections arrive here too.
    virtual void foundCharacters(XMLEventParser& parser, QStringView text) = 0;
};

// An event-driven XML parser with namespace processing (over expat). It never loads
// external entities or DTDs and never touches the network; internal entities are expanded
// only within bounds (a limited amplification, and text not much beyond the document's own
// size), so an entity bomb ends the run with an error instead of exhausting memory.
class XMLEventParser {
public:
    explicit XMLEventParser(const QByteArray& data) : data_(data) {}

    void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
    // Runs to the end; false when the document is malformed or the run was aborted.
    bool parse();
    // Stops the run from inside a callback; `parse()` then fails.
    void abortParsing() { aborted_ = true; }
    const std::optional<URLError>& parserError() const { return error_; }

private:
    struct Run;
    QByteArray data_;
    XMLParserDelegate* delegate_ = nullptr;
    bool aborted_ = false;
    std::optional<URLError> error_;
};

} // namespace pantry

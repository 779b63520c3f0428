#pragma once

#include "framework/feeds/ParsedFeed.h"
#include "framework/feeds/XMLEventParser.h"
#include "platform/result/Result.h"

namespace pantry {

// Reads an RSS or Atom document (any XML document whose root element's name holds "rss" or
// "feed") into a parsed feed: the feed's title, site address and links, and each entry's
// address, links and dates. Only the direct children of the channel (or of the root) are the
// feed's own, and only the direct children of an entry are the entry's, so the title of an
// image block or a link inside an entry's image never stands for them.
class FeedXMLReader final : private XMLParserDelegate {
public:
    static constexpr qsizetype maximumEntries = CoreParser::Feed::maximumEntries;
    // Link elements kept per entry and for the feed.
    static constexpr qsizetype maximumLinks = 64;
    // Characters kept of one captured element (a title, a link, a date).
    static constexpr qsizetype maximumText = 64 * 1024;

    // Fills `feed`, which keeps the fields it came with unless the document sets them. Fails
    // for a document that is not a feed or that cannot be read at all; a feed whose entries
    // hold mistakes that cannot be mended reads without those entries.
    static platform::Result<void> read(const QByteArray& data, CoreParser::Feed& feed);

private:
    using ParsedFeed = CoreParser::Feed;

    enum class Capture { none, feedTitle, feedLink, entryLink, entryPublished, entryUpdated };

    explicit FeedXMLReader(ParsedFeed& feed) : feed_(feed), initial_(feed) { }

    void parserDidStartDocument(XMLEventParser& parser) override;
    void didStartElement(XMLEventParser& parser, const XMLName& name, const XMLAttributeList& attributes) override;
    void didEndElement(XMLEventParser& parser, const XMLName& name) override;
    void foundCharacters(XMLEventParser& parser, QByteArrayView text) override;
    void didSkipElement(XMLEventParser& parser) override;

    void capture(XMLEventParser& parser, const XMLName& name, Capture what, const XMLAttributeList& attributes);
    void endCapture(XMLEventParser& parser);
    void endTitle(const XMLEventParser& parser);
    void endLink(std::optional<QList<ParsedFeed::Link>>& links, std::optional<QString>& text);
    // Adds to the captured text, up to its bound.
    void appendCaptured(const QString& text);

    ParsedFeed& feed_;
    const ParsedFeed initial_;
    qsizetype expectedEntries_ = 0;
    bool root_ = true;
    int containerDepth_ = 1;
    bool entrySeen_ = false;
    bool inEntry_ = false;
    int entryDepth_ = 0;
    ParsedFeed::Entry entry_;
    std::optional<QByteArray> lockedTag_;
    Capture capture_ = Capture::none;
    std::optional<QString> href_, type_, rel_, mode_;
    // Whether the element captured holds Atom's inline XHTML.
    bool inlineMarkup_ = false;
    QString characters_;
};

} // namespace pantry

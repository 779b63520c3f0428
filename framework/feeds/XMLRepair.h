#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace pantry {

// Mends, piece by piece, the text of an XML document that is not well-formed, the way hand-made
// feeds get it wrong:
// - HTML named references that the document does not declare become numeric references
//   ("&nbsp;" reads as U+00A0); a "&" that starts no reference, and a "<" that starts no markup,
//   are text; numeric references to no XML character read as U+FFFD;
// - bytes that are not UTF-8 (in a UTF-8 document) read as U+FFFD, except that a character
//   data section holding such bytes is left empty; control characters are dropped;
// - leading blank lines and junk before the XML declaration, the declaration itself (the
//   parser is told the encoding), comments and processing instructions are left out.
// Tags are not balanced here: a parser still meets mismatched and unclosed elements, and
// `skipElement` lets it go on after one.
class XMLRepair {
public:
    // `utf8` false: one byte per character, ASCII-compatible.
    XMLRepair(QByteArrayView input, bool utf8);

    // Appends the next piece of mended text, about `size` bytes, to `out`; false when this
    // piece was the last.
    bool next(QByteArray& out, qsizetype size);
    // Bytes given out so far.
    qint64 produced() const { return produced_; }

    // The input offset of the start tag given out at output offset `offset`; the tags given
    // out before it are forgotten. None when no start tag was given out there.
    std::optional<qsizetype> takeTagAt(qint64 offset);
    // Goes on at the start tag at input offset `at`, leaving out that element: up to and with
    // its end tag, else up to the next start tag of its name or the end tag named `parent`,
    // else to the end. What was given out after that tag counts for nothing.
    void skipElement(qsizetype at, QByteArrayView parent);
    // The document type declaration as given out, for a parser that starts over; empty when
    // there is none or it is too long to read again.
    const QByteArray& doctype() const { return doctype_; }

private:
    struct Tag {
        qint64 output;
        qsizetype input;
    };
    enum class State { prolog, content, cdata, end };

    void skipProlog();
    void contentStep(QByteArray& out, qsizetype limit);
    void markup(QByteArray& out);
    void startTag(QByteArray& out);
    void endTag(QByteArray& out);
    void startCData(QByteArray& out);
    void copyCData(QByteArray& out, qsizetype limit);
    void readDoctype(QByteArray& out);
    qsizetype reference(qsizetype at, QByteArray& out) const;
    qsizetype character(qsizetype at, QByteArray& out) const;
    qsizetype nameEnd(qsizetype at) const;
    qsizetype find(std::string_view what, qsizetype from) const;
    bool startsWith(qsizetype at, std::string_view what) const;
    bool isDeclared(std::string_view name) const;
    bool validUtf8(qsizetype from, qsizetype to) const;

    const uchar* data_;
    qsizetype size_;
    bool utf8_;
    State state_ = State::prolog;
    qsizetype pos_ = 0;
    qsizetype cdataEnd_ = 0;
    bool cdataClosed_ = false;
    bool rootSeen_ = false;
    bool doctypeSeen_ = false;
    qint64 produced_ = 0;
    qint64 outputBase_ = 0;
    QByteArray doctype_;
    std::vector<QByteArray> declared_;
    std::deque<Tag> tags_;
};

} // namespace pantry

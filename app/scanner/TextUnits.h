#pragma once

#include "app/scanner/TextRect.h"

#include <QString>
#include <optional>

namespace nimo {

// A piece of text with its place on the page. Units are shared objects that compare and hash
// by value: canonically equivalent text and the same corners.
class TextExtractor::Unit {
public:
    Unit(QString string, Rect rect);
    virtual ~Unit() = default;

    const QString& string() const { return string_; }
    const Rect& rect() const { return rect_; }

    bool operator==(const Unit& other) const { return rect_ == other.rect_ && key_ == other.key_; }
    friend size_t qHash(const Unit& unit, size_t seed = 0) { return qHashMulti(seed, unit.key_, unit.rect_); }

private:
    QString string_;
    // The text in its composed form, so that equivalent spellings compare and hash alike.
    QString key_;
    Rect rect_;
};

// One recognised line of text, or one word of one.
class TextExtractor::TextBlock : public Unit {
public:
    // A block of the observation's best reading; none when it has no reading or an empty one.
    static std::shared_ptr<TextBlock> make(const platform::Vision::RecognizedTextObservation& observation);
    TextBlock(QString string, Rect rect) : Unit(std::move(string), rect) { }

    const std::optional<platform::Vision::RecognizedText>& recognizedText() const { return recognizedText_; }
    // The first and last character with their own boxes; absent on words.
    const std::shared_ptr<Unit>& leading() const { return leading_; }
    const std::shared_ptr<Unit>& trailing() const { return trailing_; }
    // Set on the first word of a block's word list only.
    bool first() const { return first_; }

    // The words between white space with their own boxes, in text order; a word the
    // recogniser has no box for is left out. Worked out on first use; none on words.
    const TextBlocks& words() const;

private:
    std::optional<platform::Vision::RecognizedText> recognizedText_;
    std::shared_ptr<Unit> leading_;
    std::shared_ptr<Unit> trailing_;
    bool first_ = false;
    mutable std::optional<TextBlocks> words_;
};

// Words grouped: the whole page, a region, a block of text or one line. The lists below are
// worked out on first use and kept; a group must not be read for the first time from two
// threads at once.
class TextExtractor::Group : public Unit {
public:
    // None for no blocks; otherwise their texts joined by spaces and the box around them.
    static std::shared_ptr<Group> make(TextBlocks textBlocks);
    // The group of an image region: the picture, no text, a zero rect.
    static std::shared_ptr<Group> make(pantry::Image image);
    Group(TextBlocks textBlocks, QString string, Rect rect);

    const std::optional<pantry::Image>& image() const { return image_; }
    const TextBlocks& textBlocks() const { return textBlocks_; }

    // Blocks of text (columns, separate paragraphs) as groups.
    const Groups& subgroups() const;
    const QList<std::shared_ptr<Line>>& lines() const;
    const QList<std::shared_ptr<Paragraph>>& paragraphs() const;

    // The words chained into lines, top to bottom. Spanning gaps, a chain continues across
    // any horizontal gap; otherwise the next word must also start close to the current one.
    QList<std::shared_ptr<Line>> chains(bool spanningGaps) const;
    // Phrase chains clustered by vertical closeness, in chain order.
    Groups clusteredSubgroups() const;
    // The paragraphs split after short lines and after sentence ends followed by wide gaps;
    // none when there are two lines or more and none ends a sentence.
    std::optional<QList<std::shared_ptr<Paragraph>>> sentenceParagraphs() const;

private:
    QList<std::shared_ptr<Line>> olderLines() const;
    Groups olderSubgroups() const;
    QList<std::shared_ptr<Paragraph>> olderParagraphs() const;

    std::optional<pantry::Image> image_;
    TextBlocks textBlocks_;
    mutable std::optional<Groups> subgroups_;
    mutable std::optional<QList<std::shared_ptr<Line>>> lines_;
    mutable std::optional<QList<std::shared_ptr<Paragraph>>> paragraphs_;
};

// One line of text: its words left to right.
class TextExtractor::Line : public Group {
public:
    static std::shared_ptr<Line> make(TextBlocks textBlocks);
    using Group::Group;
};

// Consecutive lines that belong together, as one running text.
class TextExtractor::Paragraph : public Unit {
public:
    // None for no lines. Line breaks are undone and words broken by a hyphen at a line end
    // are joined; `numbered` drops the leading numbering.
    static std::shared_ptr<Paragraph> make(QList<std::shared_ptr<Line>> lines, bool numbered);
    Paragraph(QList<std::shared_ptr<Line>> lines, QString string, Rect rect);

    const QList<std::shared_ptr<Line>>& lines() const { return lines_; }

private:
    QList<std::shared_ptr<Line>> lines_;
};

} // namespace nimo

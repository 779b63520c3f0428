#pragma once

#include "framework/text/NSRange.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace pantry {

// Reads one paragraph of recipe text with its light mark-up: "*" and "_" emphasis (doubled
// for bold), web links "[text](url)" and recipe links "[recipe:Title]". It reports which
// mark-up characters pair up and the format of every position between them; the text itself
// is never changed. Positions are UTF-16 offsets into the paragraph.
class MarkdownParser {
public:
    // One side of a pair of mark-up runs. The parser makes the records of one paragraph in
    // one block, so holding any of them keeps them all. A partner set by a caller is kept
    // alive by an opening side and only referred to by a closing side.
    class ControlCharacter {
    public:
        enum class Kind { open, close };

        ControlCharacter(QList<qsizetype> indexes, QString characters, Kind kind,
                         std::shared_ptr<ControlCharacter> associatedControlCharacter, std::optional<QString> link,
                         std::optional<QString> rizidodLink, qsizetype rangeOffset);

        QList<qsizetype> indexes;
        QString characters;
        Kind kind;
        std::optional<QString> link;
        // The target of a recipe link: "recipe:" and the Base64 text of the title's UTF-8.
        std::optional<QString> rizidodLink;
        qsizetype rangeOffset = 0;

        std::shared_ptr<ControlCharacter> associatedControlCharacter() const;
        void setAssociatedControlCharacter(const std::shared_ptr<ControlCharacter>& other);

        std::optional<NSRange> fullRange() const;
        std::optional<NSRange> linkUrlRange() const;
        std::optional<NSRange> controlRange() const;
        std::optional<NSRange> contentRange() const;
        std::optional<NSRange> adjustedFullRange() const;
        std::optional<NSRange> adjustedLinkUrlRange() const;
        std::optional<NSRange> adjustedControlRange() const;
        std::optional<NSRange> adjustedContentRange() const;

        bool isBold() const;
        bool isItalic() const;
        // "*", "_" or empty: the emphasis marker left once doubled markers cancel out.
        QString italicCharacter() const;
        bool isLink() const;
        // The markers that remain when bold is taken away; absent when not bold.
        std::optional<QString> removingBold() const;
        // The markers that remain when italic is taken away; absent when not italic.
        std::optional<QString> removingItalic() const;

    private:
        friend class MarkdownParser;

        std::optional<NSRange> adjusted(std::optional<NSRange> range) const;
        // The other side without taking a reference; valid while this record is held.
        const ControlCharacter* partner() const;
        // The open and the close side of the pair, whichever this record is.
        std::pair<const ControlCharacter*, const ControlCharacter*> sides() const;

        const ControlCharacter* partner_ = nullptr;
        // The block the parser made this record in: a record of the same block must never
        // be held strongly, or the block would keep itself alive.
        const void* block_ = nullptr;
        std::shared_ptr<ControlCharacter> strongPartner_;
        std::weak_ptr<ControlCharacter> weakPartner_;
    };

    struct FormatIndex {
        qsizetype index = 0;
        bool bold = false;
        bool italic = false;
        bool link = false;
        bool operator==(const FormatIndex&) const = default;
    };

    MarkdownParser(QString string, bool linksOnly, qsizetype rangeOffset);

    // The text made fit to stand as a link's text between "[" and "]", read back as it looks:
    // each mark-up character joined by an invisible mark (U+034F), which makes it plain text
    // here; line breaks, which would end the paragraph, as spaces; and an invisible word joiner
    // (U+2060) between a bracket and a first or last character that would keep it from pairing
    // (a blank, or a character that joins the bracket into one).
    static QString linkText(const QString& text);

    const QString& string() const { return string_; }
    bool linksOnly() const { return linksOnly_; }
    qsizetype rangeOffset() const { return rangeOffset_; }
    // One opening record per pair, by first position.
    const QList<std::shared_ptr<ControlCharacter>>& controlCharacterGroups() const { return groups_; }
    // Every position inside bold, italic or link content, ascending; not moved by rangeOffset.
    const QList<FormatIndex>& formatIndexes() const;

    // Merges pairs that sit directly inside one another ("**", "_*", "*[") into one pair.
    QList<std::shared_ptr<ControlCharacter>>
    pairControlCharacters(const QList<std::shared_ptr<ControlCharacter>>& closing) const;
    void parse();

private:
    using Sides = std::pair<ControlCharacter, ControlCharacter>;
    // The records of all the pairs in one block; the results are the open sides.
    static QList<std::shared_ptr<ControlCharacter>> makePairs(std::vector<Sides> pairs);
    // A pair's content and its formats, for the format indexes.
    struct FormatRun {
        qsizetype start;
        qsizetype end;
        bool bold;
        bool italic;
        bool link;
    };

    void addFormatRun(const ControlCharacter& open, qsizetype contentStart, qsizetype contentEnd);
    void computeFormatIndexes() const;

    QString string_;
    bool linksOnly_ = false;
    qsizetype rangeOffset_ = 0;
    QList<std::shared_ptr<ControlCharacter>> groups_;
    QList<FormatRun> formatRuns_;
    // Spelled out position by position only when first asked for: many callers never do.
    mutable std::optional<QList<FormatIndex>> formatIndexes_;
};

namespace NSAttributedString::Key {
// The link target over styled recipe text: a web address, "recipe:"+Base64 title or
// "timer:"+seconds.
const QString& nimoLink();
// The URL part of a web link.
const QString& nimoUrl();
} // namespace NSAttributedString::Key

} // namespace pantry

#pragma once

#include "framework/text/MarkdownParser.h"
#include "framework/text/NSRange.h"
#include "framework/textviews/TextStyles.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

namespace pantry {

namespace String {
struct Duration;
}

// The text behind every recipe text field, and the system of record of its view: the
// characters (UTF-16), a style for every character, a layout for every paragraph, and the
// lists the last restyle found (mark-up runs, links, characters to hide or draw as other
// glyphs, paragraph numbers). Every style setting restyles the whole text from its light
// mark-up: headings ("#"), bold and italic ("*", "_"), web links "[text](url)", recipe links
// "[recipe:Title]", paragraph numbers and cooking-time links. An edit restyles only the
// paragraphs it touched, and renumbers the ones after them as far as their numbers change:
// mark-up never pairs across paragraphs, so the result is the whole restyle's.
// Styling never changes the characters; mark-up is hidden when shown and dimmed while edited.
// Known as TextView::Storage.
class TextViewStorage {
public:
    using ControlCharacter = MarkdownParser::ControlCharacter;

    // One paragraph: the text between two paragraph separators ("\n", "\r", "\r\n" or
    // U+2029; U+2028 breaks a line inside a paragraph). A text has one paragraph more than it
    // has separators, so a final separator is followed by an empty paragraph.
    struct Paragraph {
        NSRange range;
        qsizetype separatorLength = 0;
        ParagraphStyle style;
        // The paragraph's number, 0 when it has none.
        int number = 0;
        // Styled as a heading, which starts the numbering again.
        bool heading = false;
    };
    // Consecutive characters of one style.
    struct Run {
        NSRange range;
        quint32 style = 0;
        bool operator==(const Run&) const = default;
    };

    TextViewStorage();
    virtual ~TextViewStorage();
    TextViewStorage(const TextViewStorage&) = delete;
    TextViewStorage& operator=(const TextViewStorage&) = delete;

    // The characters.
    const QString& string() const { return string_; }
    qsizetype length() const { return string_.size(); }
    void setString(const QString& text);
    // Replaces a range and restyles; false (and nothing changed) for a range outside the text.
    bool replaceCharacters(NSRange range, const QString& text);
    // Counts changes of the characters.
    quint64 revision() const { return revision_; }

    // The styles.
    const StyleTable& styles() const { return styles_; }
    quint32 styleId(qsizetype position) const { return ids_[position]; }
    const CharacterStyle& attributes(qsizetype position) const { return styles_[ids_[position]]; }
    QList<Run> runs(NSRange range) const;
    const QList<Paragraph>& paragraphs() const { return paragraphs_; }
    // The paragraph that holds a position; a separator belongs to the paragraph it ends.
    qsizetype paragraphIndex(qsizetype position) const;
    // The colour of a style for an appearance.
    QColor resolve(const CharacterStyle& style, const Traits& traits) const;
    DynamicColor color(TextColor color) const;
    // The style's colour with its alpha applied.
    DynamicColor dynamicColor(const CharacterStyle& style) const;
    // The whole text as it is styled, mark-up included.
    AttributedText attributedString() const;
    // Counts restyles; a view redraws what a restyle changed.
    quint64 styleRevision() const { return styleRevision_; }
    // The paragraphs whose styles or numbers the last restyle may have changed: indexes from
    // `first`, `count` of them; every paragraph after a whole restyle.
    struct ParagraphSpan {
        qsizetype first = 0;
        qsizetype count = 0;
    };
    ParagraphSpan restyledParagraphs() const { return restyled_; }
    // Counts changes of the colour settings, which change colours without changing styles.
    quint64 colorRevision() const { return colorRevision_; }

    // What the last restyle found.
    const QList<std::shared_ptr<ControlCharacter>>& markdownItems() const { return markdownItems_; }
    const QList<NSRange>& links() const { return links_; }
    const QList<NSRange>& linkUrls() const { return linkUrls_; }
    const QList<qsizetype>& hiddenIndexes() const { return hiddenIndexes_; }
    const QList<qsizetype>& fractionSlashIndexes() const { return fractionSlashIndexes_; }
    const QList<qsizetype>& superscriptIndexes() const { return superscriptIndexes_; }
    const QList<qsizetype>& subscriptIndexes() const { return subscriptIndexes_; }
    // Start of each numbered paragraph to its number; gathered from the paragraphs when first
    // asked after a restyle, as a keystroke moves every start after it.
    const QMap<qsizetype, int>& lineNumbers() const;
    // The language the text is hyphenated in: none unless the storage hyphenates and the
    // text's language can be told. Worked out when first asked after a change.
    std::optional<QString> language() const;

    // Style settings; each setter stores its value and restyles the whole text.
    bool parsesDuration() const { return parsesDuration_; }
    void setParsesDuration(bool value);
    bool isEditing() const { return isEditing_; }
    void setEditing(bool value);
    bool isEditable() const { return isEditable_; }
    void setEditable(bool value);
    bool hasParagraphs() const { return hasParagraphs_; }
    void setHasParagraphs(bool value);
    bool isMarkdownEnabled() const { return isMarkdownEnabled_; }
    void setMarkdownEnabled(bool value);
    bool areMarkdownLinksEnabled() const { return areMarkdownLinksEnabled_; }
    void setMarkdownLinksEnabled(bool value);
    bool showsParagraphNumbers() const { return showsParagraphNumbers_; }
    void setShowsParagraphNumbers(bool value);
    double paragraphSpacingMultiple() const { return paragraphSpacingMultiple_; }
    void setParagraphSpacingMultiple(double value);
    bool usesHyphenation() const { return usesHyphenation_; }
    void setUsesHyphenation(bool value);
    std::optional<double> lineHeightMultiple() const { return lineHeightMultiple_; }
    void setLineHeightMultiple(std::optional<double> value);
    std::optional<Qt::Alignment> textAlignment() const { return textAlignment_; }
    void setTextAlignment(std::optional<Qt::Alignment> value);
    // The stored colours and fonts; none falls back as the derived values below say.
    const std::optional<DynamicColor>& storedBaseColor() const { return baseColor_; }
    void setBaseColor(std::optional<DynamicColor> value);
    const std::optional<DynamicColor>& storedEditableBaseColor() const { return editableBaseColor_; }
    void setEditableBaseColor(std::optional<DynamicColor> value);
    const std::optional<DynamicColor>& storedHeadingColor() const { return headingColor_; }
    void setHeadingColor(std::optional<DynamicColor> value);
    const std::optional<QFont>& storedBaseFont() const { return baseFont_; }
    void setBaseFont(std::optional<QFont> value);
    const std::optional<QFont>& markdownBoldFont() const { return markdownBoldFont_; }
    void setMarkdownBoldFont(std::optional<QFont> value);
    const std::optional<QFont>& markdownItalicFont() const { return markdownItalicFont_; }
    void setMarkdownItalicFont(std::optional<QFont> value);
    const std::optional<QFont>& markdownBoldItalicFont() const { return markdownBoldItalicFont_; }
    void setMarkdownBoldItalicFont(std::optional<QFont> value);

    // Derived values, computed on each use.
    QFont baseFont() const;
    DynamicColor baseColor() const;
    DynamicColor editableBaseColor() const;
    DynamicColor headingColor() const;
    ParagraphStyle paragraphStyle() const;
    // The font paragraph numbers are measured and drawn in.
    QFont numberFont() const;

    // Restyles the whole text. A restyle started while one runs does nothing: the running
    // one already works from the current text and settings.
    void applyStyles();
    // The body of the styled text's HTML export, mark-up included; none when it fails.
    std::optional<QString> toHTML() const;
    // A copy to draw without this storage: hidden mark-up removed, paragraph numbers written
    // in, every colour the given one when there is one.
    AttributedText displayAttributedString(const std::optional<DynamicColor>& color) const;

    // How texts are measured; the font's metrics unless a test says otherwise.
    void setMeasure(TextMeasure measure) { measure_ = std::move(measure); }
    double measure(const QString& text, const QFont& font) const { return measure_(text, font); }
    // Called after every restyle; the view pushes what changed to the screen.
    void setRestyleHandler(std::function<void()> handler) { restyleHandler_ = std::move(handler); }

protected:
    // The paragraphs an edit restyles: `first` to `last` of the new text, which stand from
    // `from` to `to` where the old text had them from `oldFrom` to `oldTo`; what follows them
    // moved by `delta`.
    struct Edit {
        qsizetype first = 0;
        qsizetype last = 0;
        qsizetype from = 0;
        qsizetype to = 0;
        qsizetype oldFrom = 0;
        qsizetype oldTo = 0;
        qsizetype delta = 0;
    };
    // Whether updateEdit() can restyle an edit's paragraphs alone, to the result update() gives
    // the whole text; asked before anything is restyled. A subclass that does not say reads
    // the whole text on every restyle.
    virtual bool canUpdateEdit(const Edit& edit);
    // Restyles an edit's paragraphs in place of update(), once canUpdateEdit() said it can: the
    // base styling of those paragraphs is in place, the lists hold what the paragraphs before
    // them found, and what the paragraphs after them found follows once it returns.
    virtual void updateEdit(const Edit& edit);
    // Subclasses add their styling here, once per whole restyle, inside it: base attributes,
    // headings, emphasis, links and numbers are in place, the mark-up lists are complete,
    // the fraction and script lists are empty and `links` is empty.
    virtual void update();
    // Whether the light mark-up, its links or paragraph numbers are styled at all.
    bool stylesMarkup() const { return isMarkdownEnabled_ || areMarkdownLinksEnabled_ || showsParagraphNumbers_; }
    // Drops a list's entries inside an edited stretch of the old text, from `from` to `to`,
    // and moves those after it by the edit's change of length: they are returned, to follow
    // what the edited stretch finds. `at` gives an entry's position, `move` moves one.
    template<typename T, typename At, typename Move>
    static QList<T> takeAfterEdit(QList<T>& list, qsizetype from, qsizetype to, qsizetype delta, At at, Move move)
    {
        QList<T> head, tail;
        for (T& entry : list) {
            const qsizetype position = at(entry);
            if (position < from) {
                head.append(std::move(entry));
            } else if (position >= to) {
                move(entry, delta);
                tail.append(std::move(entry));
            }
        }
        list = std::move(head);
        return tail;
    }
    static QList<NSRange> takeRangesAfterEdit(QList<NSRange>& list, const Edit& edit);
    static QList<qsizetype> takeIndexesAfterEdit(QList<qsizetype>& list, const Edit& edit);
    // Subclass setters store their value and then restyle through this.
    void setAndRestyle(const std::function<void()>& store);

    void addAttributes(NSRange range, const StyleChange& change);
    // Every paragraph that the range touches gets the style.
    void setParagraphStyle(NSRange range, const ParagraphStyle& style);
    QList<std::shared_ptr<ControlCharacter>>& mutableMarkdownItems() { return markdownItems_; }
    QList<NSRange>& mutableLinks() { return links_; }
    QList<NSRange>& mutableLinkUrls() { return linkUrls_; }
    QList<qsizetype>& mutableHiddenIndexes() { return hiddenIndexes_; }
    QList<qsizetype>& mutableFractionSlashIndexes() { return fractionSlashIndexes_; }
    QList<qsizetype>& mutableSuperscriptIndexes() { return superscriptIndexes_; }
    QList<qsizetype>& mutableSubscriptIndexes() { return subscriptIndexes_; }

private:
    struct Pass;

    void splitParagraphs();
    // Splits again only what an edit of the paragraphs from `first` to `last` replaced, the
    // text after them having moved by `delta`; false when the edit changed a separator beside
    // them, which only a whole split finds.
    bool resplitParagraphs(qsizetype first, qsizetype last, qsizetype delta);
    void restyle();
    Pass makePass(const QFont& base, const ParagraphStyle& style) const;
    // Restyles the paragraphs an edit touched; false when only a whole restyle will do.
    bool restyleEdit(const QList<Paragraph>& old, qsizetype firstOld, qsizetype lastOld, qsizetype delta);
    void restyleParagraphs(const QList<Paragraph>& old, const Edit& edit);
    int numberBefore(qsizetype index) const;
    void styleParagraph(Paragraph& paragraph, Pass& pass);
    bool styleHeading(Paragraph& paragraph, const Pass& pass);
    void styleMarkup(const Paragraph& paragraph, Pass& pass);
    void numberParagraph(Paragraph& paragraph, Pass& pass);
    bool linksCookingTimes() const { return parsesDuration_ && !isEditable_; }
    // Whether the cooking times of an edit's paragraphs can be found in them alone: none
    // reaches over their edges, and none joins one beyond them.
    bool cookingTimesStayInside(const Edit& edit) const;
    QList<String::Duration> cookingTimes(const Edit& edit) const;
    void linkCookingTimes(const QList<String::Duration>& durations);
    void colorChanged();

    QString string_;
    QList<quint32> ids_;
    QList<Paragraph> paragraphs_;
    StyleTable styles_;
    quint64 revision_ = 0;
    quint64 styleRevision_ = 0;
    quint64 colorRevision_ = 0;
    bool restyling_ = false;
    ParagraphSpan restyled_;

    QList<std::shared_ptr<ControlCharacter>> markdownItems_;
    QList<NSRange> links_;
    // How many of the links, at their start, are cooking times.
    qsizetype cookingTimeLinks_ = 0;
    QList<NSRange> linkUrls_;
    QList<qsizetype> hiddenIndexes_;
    QList<qsizetype> fractionSlashIndexes_;
    QList<qsizetype> superscriptIndexes_;
    QList<qsizetype> subscriptIndexes_;
    mutable QMap<qsizetype, int> lineNumbers_;
    mutable bool lineNumbersStale_ = false;
    mutable std::optional<QString> language_;
    mutable quint64 languageRevision_ = ~quint64(0);

    bool parsesDuration_ = false;
    bool isEditing_ = false;
    bool isEditable_ = false;
    bool hasParagraphs_ = false;
    bool isMarkdownEnabled_ = false;
    bool areMarkdownLinksEnabled_ = false;
    bool showsParagraphNumbers_ = false;
    double paragraphSpacingMultiple_ = 1.0;
    bool usesHyphenation_ = false;
    std::optional<double> lineHeightMultiple_;
    std::optional<Qt::Alignment> textAlignment_;
    std::optional<DynamicColor> baseColor_;
    std::optional<DynamicColor> editableBaseColor_;
    std::optional<DynamicColor> headingColor_;
    std::optional<QFont> baseFont_;
    std::optional<QFont> markdownBoldFont_;
    std::optional<QFont> markdownItalicFont_;
    std::optional<QFont> markdownBoldItalicFont_;

    TextMeasure measure_;
    std::function<void()> restyleHandler_;
};

namespace TextParagraphs {
// The length of the paragraph separator at a position: 2 for "\r\n", 1 for "\n", "\r" and
// U+2029, 0 for any other character.
qsizetype separatorLength(QStringView text, qsizetype position);
// A paragraph whose first character, blanks aside, is "#".
bool isHeading(QStringView paragraph);
} // namespace TextParagraphs

} // namespace pantry

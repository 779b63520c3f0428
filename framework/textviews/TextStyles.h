#pragma once

#include "framework/text/NSRange.h"
#include "framework/ui/Color.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace pantry {

// The colours of styled recipe text, named rather than resolved: the storage resolves them
// against its own colour settings and the appearance each time the text is drawn.
enum class TextColor : quint8 {
    base,         // the text colour for the storage's editable state
    heading,      // headings and bold text outside editing
    editableBase, // the colour of editable text
    text,
    tertiaryText,
    quaternaryText,
    applicationTint,
    linkTint, // the light tint in light appearance, system yellow in dark
    editorUnitTint,
    lightGray,
};

// The attributes of one character of styled text.
struct CharacterStyle {
    QFont font;
    TextColor color = TextColor::base;
    // Multiplies the colour's alpha (comments of editable ingredient lists use one half).
    double alpha = 1;
    // The target of an in-text link ("NimoLink"); empty for none.
    QString link;
    // The address of a web link, over the characters that spell it ("NimoUrl"); empty for none.
    QString url;

    bool operator==(const CharacterStyle&) const = default;
};
size_t qHash(const CharacterStyle& style, size_t seed = 0);

// What restyling changes on a range: only the parts that are set.
struct StyleChange {
    std::optional<QFont> font = {};
    std::optional<TextColor> color = {};
    std::optional<double> alpha = {};
    std::optional<QString> link = {};
    std::optional<QString> url = {};

    CharacterStyle applied(CharacterStyle style) const;
};

// The layout of one paragraph. Indents are measured from the text's left edge; the first
// line's indent stands alone (it is not added to the head indent).
struct ParagraphStyle {
    double paragraphSpacing = 0;       // below the paragraph
    double paragraphSpacingBefore = 0; // above it
    double lineHeightMultiple = 1;
    Qt::Alignment alignment = Qt::AlignLeading;
    double hyphenationFactor = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;

    bool operator==(const ParagraphStyle&) const = default;
};

// Every character style a storage has used, each under a number that stays the same for as
// long as the table is not cleared; a cleared table starts a new generation.
class StyleTable {
public:
    quint32 intern(const CharacterStyle& style);
    const CharacterStyle& operator[](quint32 id) const { return styles_[id]; }
    qsizetype size() const { return styles_.size(); }
    quint64 generation() const { return generation_; }
    void clear();

private:
    QList<CharacterStyle> styles_;
    QHash<CharacterStyle, quint32> ids_;
    quint64 generation_ = 0;
};

// The width of a text drawn in a font. Restyling measures list numbers, list insets and
// ingredient amounts through it; tests hand in fixed widths.
using TextMeasure = std::function<double(const QString& text, const QFont& font)>;
TextMeasure fontMetricsMeasure();

// The size the text system calls a font's point size: its pixel size on this desktop.
double pointSize(const QFont& font);
double capHeight(const QFont& font);

// Styled text that stands on its own, with resolved colours: the display copy that printing
// and exports draw, and the source of the HTML export.
struct AttributedText {
    struct Run {
        NSRange range;
        QFont font;
        DynamicColor color;
        QString link;
        QString url;
    };
    QString string;
    QList<Run> runs;
    // One per paragraph of the string, in order.
    QList<ParagraphStyle> paragraphStyles;

    // The run that covers a position; null outside the string.
    const Run* runAt(qsizetype position) const;
};

} // namespace pantry

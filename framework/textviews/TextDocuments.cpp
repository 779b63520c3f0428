/*
 * Builds QTextDocument objects from styled text and reads plain text back out of them. A cursor in
 * make() inserts the runs in order: the run supplies the character format, and each "\n" starts a
 * block with the next paragraph style. plainText() reads a span of document positions through a
 * selection.
 */
#include "framework/textviews/TextDocuments.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace pantry::TextDocuments {

QTextCharFormat charFormat(const QFont& font, const QColor& color)
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(color);
    return format;
}

QTextBlockFormat blockFormat(const ParagraphStyle& style)
{
    QTextBlockFormat format;
    format.setAlignment(style.alignment);
    format.setTopMargin(style.paragraphSpacingBefore);
    format.setBottomMargin(style.paragraphSpacing);
    format.setLeftMargin(style.headIndent);
    // A first line at 10 with a head indent of 30 gives -20, a hanging indent.
    format.setTextIndent(style.firstLineHeadIndent - style.headIndent);
    // The proportional height is a percentage: 1.2 becomes 120.
    if (style.lineHeightMultiple != 1)
        format.setLineHeight(style.lineHeightMultiple * 100, QTextBlockFormat::ProportionalHeight);
    return format;
}

std::unique_ptr<QTextDocument> make(const AttributedText& text, const Traits& traits)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    QTextCursor cursor(document.get());
    qsizetype paragraph = 0;
    const auto styleOf = [&](qsizetype index) {
        return index < text.paragraphStyles.size() ? text.paragraphStyles[index] : ParagraphStyle();
    };
    // A new document already holds one empty block, so the first paragraph formats that one and
    // insertBlock() adds only the later ones.
    cursor.setBlockFormat(blockFormat(styleOf(paragraph)));
    for (const AttributedText::Run& run : text.runs) {
        QTextCharFormat format = charFormat(run.font, run.color.resolve(traits));
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link);
        }
        const QStringView characters = QStringView(text.string).mid(run.range.location, run.range.length);
        qsizetype start = 0;
        for (qsizetype i = 0; i < characters.size(); ++i) {
            if (characters[i] != u'\n')
                continue;
            cursor.insertText(characters.mid(start, i - start).toString(), format);
            // Styles run out before blocks do when the list is short; styleOf() then gives the
            // default style.
            cursor.insertBlock(blockFormat(styleOf(++paragraph)), format);
            start = i + 1;
        }
        cursor.insertText(characters.mid(start).toString(), format);
    }
    return document;
}

QString plainText(const QTextDocument& document, int from, int count)
{
    // QTextCursor takes a non-const document, but this cursor only selects.
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(from);
    cursor.setPosition(from + count, QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

} // namespace pantry::TextDocuments

#pragma once

#include "framework/textviews/TextStyles.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <memory>

class QTextDocument;

namespace pantry {

// Styled text in Qt's text documents.
namespace TextDocuments {

QTextCharFormat charFormat(const QFont& font, const QColor& color);
// Qt measures the first line's indent from the head indent, the storage from the edge.
QTextBlockFormat blockFormat(const ParagraphStyle& style);

// A document holding the text with its styles as real formats, for printing and export;
// links become anchors. Its undo history is off.
std::unique_ptr<QTextDocument> make(const AttributedText& text, const Traits& traits);

// The document's text with its paragraph separators as "\n", every other character kept
// (Qt's plain-text export would also change line separators and no-break spaces).
QString plainText(const QTextDocument& document, int from, int count);

} // namespace TextDocuments

} // namespace pantry

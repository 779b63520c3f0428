#pragma once

#include "app/scanner/TextUnits.h"

#include <QRectF>

namespace nimo::test {

// A box in page units (origin top left) as the recogniser reports it (origin bottom left).
inline platform::Vision::Quad recognizerQuad(const QRectF& pageBox)
{
    return platform::Vision::Quad::upright(
        QRectF(pageBox.x(), 1.0 - pageBox.bottom(), pageBox.width(), pageBox.height()));
}

// One recognised line: the text over the box in page units, each UTF-16 unit an equal slice of
// it; spaces have no ink, so no glyph. Units listed in `noBox` get no glyph either.
inline platform::Vision::RecognizedTextObservation observation(const QString& text, const QRectF& pageBox,
                                                               QList<qsizetype> noBox = {})
{
    QList<platform::Vision::Glyph> glyphs;
    const double width = text.isEmpty() ? 0 : pageBox.width() / text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace() || noBox.contains(i))
            continue;
        const QRectF slice(pageBox.x() + i * width, pageBox.y(), width, pageBox.height());
        glyphs.append({i, i + 1, recognizerQuad(slice)});
    }
    return {recognizerQuad(pageBox), {platform::Vision::RecognizedText(text, 1.0f, glyphs)}};
}

// A word with an upright box in page units.
inline std::shared_ptr<TextExtractor::TextBlock> word(const QString& text, const QRectF& box)
{
    return std::make_shared<TextExtractor::TextBlock>(text, TextExtractor::Rect::axisAligned(box));
}

// The texts of units, in order.
template<class Units> QStringList texts(const Units& units)
{
    QStringList list;
    for (const auto& unit : units)
        list.append(unit->string());
    return list;
}

} // namespace nimo::test

/*
 * Gives each distinct character style a small number, so a text can keep one number per character
 * instead of a whole style. A style change is applied to a copy, which is then interned to get its
 * number. The functions below that measure fonts and find runs keep no state.
 */
#include "framework/textviews/TextStyles.h"

#include <QFontMetricsF>
#include <algorithm>

namespace pantry {

size_t qHash(const CharacterStyle& style, size_t seed)
{
    // Covers the same five fields that equality compares; equal styles must hash alike, or
    // interning would store duplicates.
    return qHashMulti(seed, style.font, quint8(style.color), style.alpha, style.link, style.url);
}

CharacterStyle StyleChange::applied(CharacterStyle style) const
{
    if (font)
        style.font = *font;
    if (color)
        style.color = *color;
    if (alpha)
        style.alpha = *alpha;
    if (link)
        style.link = *link;
    if (url)
        style.url = *url;
    return style;
}

quint32 StyleTable::intern(const CharacterStyle& style)
{
    const auto found = ids_.constFind(style);
    if (found != ids_.constEnd())
        return *found;
    // The size before the append is the new index: the first style gets 0, the next 1. List and
    // hash must grow together.
    const auto id = quint32(styles_.size());
    styles_.append(style);
    ids_.insert(style, id);
    return id;
}

void StyleTable::clear()
{
    styles_.clear();
    ids_.clear();
    // Numbers restart at 0 after this, so one kept from an earlier generation may name another
    // style.
    ++generation_;
}

TextMeasure fontMetricsMeasure()
{
    return [](const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); };
}

double pointSize(const QFont& font)
{
    // Qt reports a pixel size of -1 for a font set in points.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}

double capHeight(const QFont& font)
{
    return QFontMetricsF(font).capHeight();
}

const AttributedText::Run* AttributedText::runAt(qsizetype position) const
{
    // Needs runs sorted by location. With runs starting at 0 and 5, position 5 finds the end, and
    // the run before it starts at 5.
    const auto found = std::upper_bound(runs.begin(), runs.end(), position,
                                        [](qsizetype p, const Run& run) { return p < run.range.location; });
    if (found == runs.begin())
        return nullptr;
    const Run& run = *(found - 1);
    return run.range.contains(position) ? &run : nullptr;
}

} // namespace pantry

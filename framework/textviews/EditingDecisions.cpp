#include "framework/textviews/EditingDecisions.h"

#include <QtMath>
#include <cmath>

namespace pantry {

namespace {

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar(0x85);
}

qsizetype lineStart(const QString& text, qsizetype position)
{
    qsizetype start = std::clamp<qsizetype>(position, 0, text.size());
    while (start > 0 && !isLineEnd(text[start - 1]))
        --start;
    return start;
}

} // namespace

namespace KeyboardDecisions {

KeyboardType keyboardType(const QString& text, NSRange selection, const QList<NSRange>& amountRanges)
{
    if (selection.length > 0)
        return KeyboardType::text;
    const qsizetype caret = selection.location;
    if (caret == lineStart(text, caret))
        return KeyboardType::amount;
    for (const NSRange& amount : amountRanges) {
        const qsizetype into = caret - amount.location;
        if (into >= 0 && into <= amount.length)
            return KeyboardType::amount;
    }
    return KeyboardType::text;
}

std::optional<KeyboardType> keyboardTypeForInsertion(const QString& inserted)
{
    if (inserted == u" ")
        return KeyboardType::text;
    if (inserted == u"\n")
        return KeyboardType::amount;
    return std::nullopt;
}

} // namespace KeyboardDecisions

namespace CaretTracking {

SelectionEnd movedEnd(std::optional<NSRange> previous, NSRange current)
{
    if (!previous || previous->location != current.location)
        return SelectionEnd::start;
    return SelectionEnd::end;
}

QRectF fontHighCaret(const QRectF& caret, double fontHeight)
{
    const double inset = (caret.height() - std::ceil(fontHeight)) * 0.5;
    return caret.adjusted(0, inset, 0, -inset);
}

std::optional<double> scrollTarget(const QRectF& caret, const ScrollArea& area)
{
    if (!std::isfinite(caret.y()) || caret.height() <= 10)
        return std::nullopt;
    const QRectF wanted = area.inCell ? caret : caret.adjusted(0, -20, 0, 20);
    // The least movement that shows the rectangle, as a scroll view's own scrolling does.
    double target = area.offset;
    if (wanted.top() < area.offset || wanted.height() > area.viewportHeight)
        target = wanted.top();
    else if (wanted.bottom() > area.offset + area.viewportHeight)
        target = wanted.bottom() - area.viewportHeight;
    const double highest = -area.topInset;
    const double lowest = std::max(highest, area.contentHeight + area.bottomInset - area.viewportHeight);
    target = std::clamp(target, highest, lowest);
    if (area.inCell && (target <= area.offset || target < highest))
        return std::nullopt;
    if (-target > area.topObstruction && -target < area.topInset)
        target = -area.topObstruction;
    if (target == area.offset)
        return std::nullopt;
    return target;
}

} // namespace CaretTracking

namespace KeyboardBarDecisions {

double toolbarHeight(RootBar bar, double barHeight, double bottomInset, double current)
{
    if (bar == RootBar::none)
        return current;
    return barHeight - bottomInset + 1;
}

double hidingTranslation(double barHeight, double bottomInset)
{
    return barHeight + 2 * bottomInset;
}

} // namespace KeyboardBarDecisions

} // namespace pantry

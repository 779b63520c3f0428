/*
 * Turns recognised text shapes into page rectangles and answers layout questions about them.
 * Quadrilaterals are flipped on the way in, so the comparisons work with y growing downwards. Two
 * rectangles are compared through their upright bounds, with the true side lengths helping to
 * choose the axis of reading order.
 */
#include "app/scanner/TextRect.h"

#include "app/scanner/Characters.h"
#include "app/scanner/Geometry.h"
#include "app/scanner/TextUnits.h"

#include <QLineF>
#include <cmath>

namespace nimo {

using Rect = TextExtractor::Rect;

Rect Rect::axisAligned(const QRectF& box)
{
    return {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
}

Rect Rect::flipped(const platform::Vision::Quad& quad)
{
    // Only the direction of y changes, so each corner keeps its name: a top corner 0.9 above the
    // bottom lands 0.1 below the top.
    const auto flip = [](const QPointF& p) { return QPointF(p.x(), 1.0 - p.y()); };
    return {flip(quad.topLeft), flip(quad.topRight), flip(quad.bottomRight), flip(quad.bottomLeft)};
}

QRectF Rect::bounds() const
{
    const double minX = std::min(topLeft.x(), bottomLeft.x());
    const double minY = std::min(topLeft.y(), topRight.y());
    const double maxX = std::max(topRight.x(), bottomRight.x());
    const double maxY = std::max(bottomRight.y(), bottomLeft.y());
    return {minX, minY, maxX - minX, maxY - minY};
}

double Rect::averageHeight() const
{
    return (QLineF(topLeft, bottomLeft).length() + QLineF(topRight, bottomRight).length()) / 2;
}

double Rect::averageWidth() const
{
    return (QLineF(topLeft, topRight).length() + QLineF(bottomLeft, bottomRight).length()) / 2;
}

bool Rect::isNear(const Rect& other) const
{
    const QRectF a = bounds();
    const QRectF b = other.bounds();
    if (Geometry::intersects(a, b))
        return true;
    const QRectF u = Geometry::united(a, b);
    const double m = std::min(a.height(), b.height());
    // For boxes that stand apart, the union is both sizes plus the gap, so this limits the gap to
    // less than m. With heights 0.02 and 0.03, a vertical gap of 0.015 gives 0.065 < 0.07 and
    // passes, while 0.025 gives 0.075 and fails.
    return u.height() < a.height() + b.height() + m && u.width() < a.width() + b.width() + m;
}

bool Rect::readsBefore(const Rect& other) const
{
    const QRectF a = bounds();
    const QRectF b = other.bounds();
    const double vertical = std::max(a.bottom(), b.bottom()) - std::min(a.top(), b.top());
    const double horizontal = std::max(a.right(), b.right()) - std::min(a.left(), b.left());
    const double verticalSpread = vertical / (averageHeight() + other.averageHeight());
    const double horizontalSpread = horizontal / (averageWidth() + other.averageWidth());
    // Two words 0.1 wide and 0.02 high in one row, 0.05 apart, spread 0.02 / 0.04 = 0.5 vertically
    // and 0.25 / 0.2 = 1.25 horizontally, so the left edge decides. The axis is picked per pair,
    // so the order need not be transitive and does not suit std::sort.
    if (verticalSpread < horizontalSpread)
        return a.left() < b.left();
    return a.top() < b.top();
}

size_t qHash(const Rect& rect, size_t seed)
{
    // Adding zero turns -0 into +0, which compare equal and so must hash alike.
    const auto h = [](double v) { return ::qHash(v + 0.0); };
    return qHashMulti(seed, h(rect.topLeft.x()), h(rect.topLeft.y()), h(rect.topRight.x()), h(rect.topRight.y()),
                      h(rect.bottomRight.x()), h(rect.bottomRight.y()), h(rect.bottomLeft.x()), h(rect.bottomLeft.y()));
}

QRectF boundingRect(const QList<Rect>& rects)
{
    if (rects.isEmpty())
        return {};
    QRectF box = rects.first().bounds();
    for (const Rect& rect : rects)
        box = Geometry::united(box, rect.bounds());
    return box;
}

namespace {

std::shared_ptr<TextExtractor::Unit> characterUnit(const platform::Vision::RecognizedText& text, bool last)
{
    const QStringList characters = Characters::graphemes(text.string());
    if (characters.isEmpty())
        return nullptr;
    const QString character = last ? characters.last() : characters.first();
    // Offsets count UTF-16 units, so a surrogate pair gets a range covering both its units; the
    // last character of "Soup" is 3 to 4.
    const qsizetype begin = last ? text.string().size() - character.size() : 0;
    const auto box = text.boundingBox(begin, begin + character.size());
    if (!box)
        return nullptr;
    return std::make_shared<TextExtractor::Unit>(character, Rect::flipped(*box));
}

} // namespace

std::shared_ptr<TextExtractor::Unit> firstCharacterUnit(const platform::Vision::RecognizedText& text)
{
    return characterUnit(text, false);
}

std::shared_ptr<TextExtractor::Unit> lastCharacterUnit(const platform::Vision::RecognizedText& text)
{
    return characterUnit(text, true);
}

} // namespace nimo

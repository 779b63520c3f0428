#include "app/scanner/Region.h"

#include "app/scanner/Geometry.h"
#include "app/scanner/ImageGeometry.h"
#include "platform/bundle/Bundle.h"

#include <array>

namespace nimo {

namespace {

using TextType = Region::TextType;
using Resize = Region::Resize;

struct TypeText {
    TextType type;
    const char16_t* rawValue;
    const char* key;
    const char* english;
};

constexpr std::array<TypeText, 7> typeTexts{{
    {TextType::none, u"Text Type\u2026", ".Choose", "Choose"},
    {TextType::title, u"Title", "recipe.Title", "Title"},
    {TextType::description, u"Description", "recipe.Description", "Description"},
    {TextType::ingredients, u"Ingredients", "recipe.Ingredients", "Ingredients"},
    {TextType::instructions, u"Instructions", "recipe.Instructions", "Instructions"},
    {TextType::notes, u"Notes", "recipe.Notes", "Notes"},
    {TextType::image, u"Image", "recipe.Image", "Image"},
}};

QString localized(const char* key, const char* english)
{
    return platform::Bundle::main().localizedString(QLatin1String(key), QLatin1String(english));
}

} // namespace

QString Region::rawValue(TextType type)
{
    return QString::fromUtf16(typeTexts[std::size_t(type)].rawValue);
}

std::optional<TextType> Region::textTypeFromRawValue(const QString& rawValue)
{
    for (const TypeText& t : typeTexts)
        if (rawValue == QString::fromUtf16(t.rawValue))
            return t.type;
    return std::nullopt;
}

const QHash<TextType, QString>& Region::localizedTitles()
{
    static const QHash<TextType, QString> titles = [] {
        QHash<TextType, QString> t;
        for (const TypeText& type : typeTexts)
            t.insert(type.type, localized(type.key, type.english));
        t[TextType::none] += localized("...", "\u2026");
        return t;
    }();
    return titles;
}

void Region::beginResize(const QPointF& p)
{
    initialRect = frame;
    initial = p;
    const QRectF r = initialRect.normalized();
    const double left = r.left() + 0.33 * r.width();
    const double right = r.right() - 0.33 * r.width();
    const double top = r.top() + 0.33 * r.height();
    const double bottom = r.bottom() - 0.33 * r.height();
    const int column = p.x() < left ? 0 : p.x() > right ? 2 : 1;
    const int row = p.y() < top ? 0 : p.y() > bottom ? 2 : 1;
    static constexpr Resize handles[3][3] = {
        {Resize::topLeft, Resize::left, Resize::bottomLeft},
        {Resize::top, Resize::none, Resize::bottom},
        {Resize::topRight, Resize::right, Resize::bottomRight},
    };
    resize = handles[column][row];
}

void Region::resizeTo(const QPointF& p, const ImageGeometry* image)
{
    const double dx = p.x() - initial.x();
    const double dy = p.y() - initial.y();
    double x = initialRect.x();
    double y = initialRect.y();
    double width = initialRect.width();
    double height = initialRect.height();
    const bool movesLeft = resize == Resize::topLeft || resize == Resize::left || resize == Resize::bottomLeft;
    const bool movesRight = resize == Resize::topRight || resize == Resize::right || resize == Resize::bottomRight;
    const bool movesTop = resize == Resize::topLeft || resize == Resize::top || resize == Resize::topRight;
    const bool movesBottom = resize == Resize::bottomLeft || resize == Resize::bottom || resize == Resize::bottomRight;
    if (movesLeft) {
        x += dx;
        width -= dx;
    }
    if (movesRight)
        width += dx;
    if (movesTop) {
        y += dy;
        height -= dy;
    }
    if (movesBottom)
        height += dy;
    if (!image)
        return;
    frame = Geometry::intersection(QRectF(x, y, width, height), image->imageFrame());
    regionFrame = image->normalizedRect(frame);
}

} // namespace nimo

#pragma once

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

namespace nimo {

struct ImageGeometry;

// A rectangle the user marks on the scanned page, with the recipe field its text or picture
// is meant for. The region's view shows it; this is its state and geometry.
class Region {
public:
    enum class TextType : quint8 { none, title, description, ingredients, instructions, notes, image };
    // The edges a resize drag moves.
    enum class Resize : quint8 { none, topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight };

    // "Text Type…", "Title", ... "Image".
    static QString rawValue(TextType type);
    // Matches the raw values exactly.
    static std::optional<TextType> textTypeFromRawValue(const QString& rawValue);
    // The menu title of every type, in the user's language; built once.
    static const QHash<TextType, QString>& localizedTitles();

    TextType textType = TextType::none;
    // Where the current drag began (for a region being drawn, the fixed corner), overlay units.
    QPointF initial;
    // The frame when the current resize began.
    QRectF initialRect;
    Resize resize = Resize::none;
    bool isSelected = false;
    // The region in the overlay's coordinates, and in image units.
    QRectF frame;
    QRectF regionFrame;

    // Starts a resize drag at a point: the edges it moves follow from where in the region's
    // thirds (0.33 of its size, exactly) the point lies; the middle moves nothing.
    void beginResize(const QPointF& point);
    // Applies the drag so far, from the frame at its start, kept inside the image rectangle;
    // dragging an edge past the opposite one flips the region. Without an image view
    // (`image` null) the region stays as it is.
    void resizeTo(const QPointF& point, const ImageGeometry* image);
};

} // namespace nimo

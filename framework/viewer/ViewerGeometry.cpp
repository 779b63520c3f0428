/*
 * Does the arithmetic of the recipe screen on plain numbers and rectangles, without touching a
 * widget. The width picks a layout, the layout gives the column frames and the side margin, and
 * the insets follow from a column's width. Scale factors live in one ordered table, whose
 * positions serve as slider indexes. The info bar's entries are placed separately, by a flow that
 * wraps them into rows.
 */
#include "framework/viewer/ViewerGeometry.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace pantry::ViewerGeometry {

// An override of unspecified counts as none. With 16 point text the reading width is 560, so three
// columns need more than 1120 and two need more than 705.6.
Layout chooseLayout(std::optional<Layout> overrideLayout, double width, double bodyPointSize)
{
    if (overrideLayout && *overrideLayout != Layout::unspecified)
        return *overrideLayout;
    const double reading = bodyPointSize * 35;
    if (width > reading * 2)
        return Layout::col3;
    if (width > reading * 1.26)
        return Layout::col2;
    return Layout::col1;
}

ColumnFrames columnFrames(Layout layout, QSizeF size, double screenScale)
{
    const double w = size.width();
    const double h = size.height();
    // One device pixel; a scale of zero or less is taken as 2.
    const double hairline = 1 / (screenScale > 0 ? screenScale : 2);
    ColumnFrames frames;
    switch (layout) {
    case Layout::unspecified:
    case Layout::col1:
        frames.column1 = QRectF(0, 0, w, h);
        break;
    case Layout::col2: {
        // The second column stands on the left here: at width 1000 it takes 0 to 618 and the first
        // column the rest.
        const double textWidth = 0.618 * w;
        frames.column2 = QRectF(0, 0, textWidth, h);
        frames.column1 = QRectF(textWidth, 0, w - textWidth, h);
        frames.separator = QRectF(textWidth, 0, hairline, h);
        break;
    }
    case Layout::col3: {
        // At width 1000 the columns are 340, 340 and 320 wide; the last takes the remainder, so no
        // gap is left.
        const double first = 0.34 * w;
        frames.column1 = QRectF(0, 0, first, h);
        frames.column2 = QRectF(first, 0, first, h);
        frames.column3 = QRectF(2 * first, 0, w - 2 * first, h);
        frames.separator = QRectF(first - hairline, 0, hairline, h);
        break;
    }
    }
    return frames;
}

double sideMargin(Layout layout, double viewWidth)
{
    if (layout != Layout::col1)
        return 40;
    // A width of 375 gives 25.5, floored to 25. The limits take hold below 320 and above 520.
    return std::floor(std::max(20.0, std::min(40.0, 0.1 * viewWidth - 12)));
}

double horizontalInset(double columnWidth, double readingWidth, double margin)
{
    // Spare width is split between both sides, but a side never gets less than the margin: 800
    // with 560 to read gives 120, 600 gives the margin of 40.
    return std::max(columnWidth - readingWidth, 2 * margin) / 2;
}

double topMargin(double largestInset)
{
    return std::max(0.618 * largestInset, 40.0);
}

double imageHeight(double columnWidth, QSizeF naturalSize)
{
    const double nw = naturalSize.width();
    const double nh = naturalSize.height();
    if (columnWidth <= 0 || nw <= 0 || nh <= 0)
        return 0;
    return std::min(columnWidth * nh / nw, nw);
}

// Scrolls until the image's bottom edge is at the middle of the visible area, but not past the end
// of the content. Image 600, visible 800 and top inset 50 give 150. No value means the offset can
// stay.
std::optional<double> offsetForImage(double imageHeight, double visibleHeight, double contentHeight, double frameHeight,
                                     double topInset, double bottomInset)
{
    if (imageHeight > visibleHeight / 2 && visibleHeight < contentHeight)
        return std::min(imageHeight - visibleHeight / 2 - topInset, contentHeight + bottomInset - frameHeight);
    return std::nullopt;
}

// Moves the offset by the change in the images' height, so the content below them stays in place
// on screen.
double offsetAfterEdit(double offset, double newImagesHeight, double previousImagesHeight, double topLimit)
{
    return std::max(offset + newImagesHeight - previousImagesHeight, -topLimit);
}

double tabsBottomConstant(double bottomSafeInset)
{
    // 0 gives -22, 34 gives -34 and 60 gives -82.
    const double b = std::max(bottomSafeInset, 22.0);
    return b > 48 ? -(b + 22) : -b;
}

const QList<ScaleValue>& scaleValues()
{
    static const QList<ScaleValue> values = [] {
        QList<ScaleValue> list = {
            {0.2, QStringLiteral("\u2155")}, {0.25, QStringLiteral("\u00BC")},    {1.0 / 3, QStringLiteral("\u2153")},
            {0.5, QStringLiteral("\u00BD")}, {2.0 / 3, QStringLiteral("\u2154")}, {0.75, QStringLiteral("\u00BE")},
            {1, QStringLiteral("1")}};
        // Adds 1.5, 2, 2.5 and so on up to 10. The 1 is already in the list and 10 gets no half,
        // so there are 25 values in rising order, with 1 at index 6.
        for (int whole = 1; whole <= 10; ++whole) {
            if (whole > 1)
                list.append({double(whole), QString::number(whole)});
            if (whole < 10)
                list.append({whole + 0.5, QString::number(whole) + QStringLiteral("\u00BD")});
        }
        return list;
    }();
    return values;
}

std::optional<int> scaleIndex(double factor)
{
    const QList<ScaleValue>& values = scaleValues();
    for (int index = 0; index < values.size(); ++index) {
        // The tolerance lets a rounded 0.33 find one third. Neighbours are at least 0.05 apart, so
        // at most one value matches.
        if (std::abs(values[index].factor - factor) <= 0.01)
            return index;
    }
    return std::nullopt;
}

int sliderIndex(double sliderValue)
{
    const int last = int(scaleValues().size()) - 1;
    return std::clamp(int(std::round(sliderValue)), 0, last);
}

QString badgeText(double factor, const QLocale& locale)
{
    if (factor == 1)
        return QStringLiteral("S");
    QString number = locale.toString(factor, 'f', 2);
    const QChar point = locale.decimalPoint().at(0);
    // Zeros are cut only after a decimal point, so 10.00 becomes "10" and not "1"; 1.50 becomes
    // "1.5".
    if (number.contains(point)) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(1);
    }
    return number + QStringLiteral("\u00D7");
}

// Entries without text take no room but still get a placement, so the result matches the input
// index by index.
QList<QList<FlowPlacement>> flowLayout(const QList<QList<FlowEntry>>& groups, double inset, double width)
{
    const double rowStart = inset - 10;
    const double rightLimit = width - inset;
    double x = rowStart;
    double y = 0;
    std::optional<QRectF> previous;
    bool previousIsButton = false;
    bool placedAny = false;
    QList<QList<FlowPlacement>> result;
    for (const QList<FlowEntry>& group : groups) {
        QList<FlowPlacement> placements;
        if (group.isEmpty()) {
            result.append(placements);
            continue;
        }
        if (previous) {
            // The first button after other entries starts a new row, unless nothing visible has
            // been placed yet.
            if (!previousIsButton && group.first().isButton) {
                if (placedAny)
                    y = previous->bottom();
                x = rowStart;
            } else if (x > rowStart) {
                double groupWidth = 0;
                for (const FlowEntry& entry : group)
                    groupWidth += entry.hasText ? entry.size.width() : 0;
                // A group that does not fit in the rest of the row moves to the next one as a
                // whole.
                if (x + groupWidth > rightLimit) {
                    y = previous->bottom();
                    x = rowStart;
                }
            }
        }
        double iconWidth = 0;
        for (int index = 0; index < group.size(); ++index) {
            const FlowEntry& entry = group[index];
            if (index == 0)
                iconWidth = entry.iconWidth;
            FlowPlacement placement;
            QRectF frame(QPointF(x, y), entry.size);
            placement.hidden = !entry.hasText;
            placement.lineHidden = x == rowStart;
            if (entry.hasText) {
                x = frame.right();
                // The first entry never wraps, however wide it is. Later ones continue below the
                // first entry's text, indented by its icon: with inset 40 and an icon of 24 they
                // start at 54.
                if (index > 0 && x > rightLimit) {
                    x = rowStart + iconWidth;
                    y = frame.bottom();
                    frame.moveTopLeft(QPointF(x, y));
                    x = frame.right();
                    placement.lineHidden = true;
                }
                placedAny = true;
            }
            placement.origin = frame.topLeft();
            placements.append(placement);
            previous = frame;
            previousIsButton = entry.isButton;
        }
        result.append(placements);
    }
    return result;
}

} // namespace pantry::ViewerGeometry

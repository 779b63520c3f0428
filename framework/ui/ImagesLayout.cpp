/*
 * Turns the sizes of the pictures, the mode and a drag location into the row's positions, height
 * and drop gap. The functions keep no state, so the caller runs layout again after each change;
 * stretch separately turns a scroll offset into a shift or a scale.
 */
#include "framework/ui/ImagesLayout.h"

#include <QtGlobal>

namespace pantry::ImagesLayout {

double viewingHeight(double columnWidth, QSize naturalSize)
{
    const double w = naturalSize.width();
    const double n = naturalSize.height();
    if (columnWidth <= 0 || w <= 0 || n <= 0)
        return 0;
    return qMin(columnWidth * n / w, w);
}

Output layout(const Input& input)
{
    Output out;
    const int count = int(input.naturalSizes.size());
    const double gap = input.draggedWidth.value_or(defaultDragGap);
    if (input.editing)
        out.height = editingHeight;
    else if (input.current >= 0 && input.current < count)
        out.height = viewingHeight(input.columnWidth, input.naturalSizes[input.current]);
    double sum = 0;
    for (const QSize& size : input.naturalSizes) {
        const double width = size.width() > 0 && size.height() > 0 ? out.height * size.width() / size.height() : 1;
        out.widths.append(width);
        if (size.width() > 0 && size.height() > 0)
            sum += width;
    }
    // Three pictures add 60 while editing, a gap for each, but 2 while viewing, one between
    // neighbours.
    if (input.editing)
        sum += editingGap * count;
    else if (count > 0)
        sum += count - 1;
    out.topInset = input.editing ? editingTopInset : 0;

    // The leftmost picture whose middle lies right of the drag location takes the gap.
    double left = 0;
    // Positions without the drop gap: opening the gap must not move the middles by which it is
    // chosen.
    QList<double> plain;
    for (int i = 0; i < count; ++i) {
        plain.append(left);
        left += out.widths[i] + (input.editing ? editingGap : viewingGap);
    }
    if (input.draggingLocationX) {
        for (int i = count - 1; i >= 0; --i) {
            if (plain[i] + out.widths[i] / 2 > *input.draggingLocationX)
                out.dropIndex = i;
        }
    }
    // With the default 50, G starts at 70: a drop before the first picture moves it to 70, while
    // before a later one the space is 90 and G ends at 90.
    double G = gap + editingGap;
    double x = 0;
    for (int i = 0; i < count; ++i) {
        double offset = i == 0 ? 0 : (input.editing ? editingGap : viewingGap);
        if (out.dropIndex == i) {
            offset = i == 0 ? G : G + editingGap;
            if (i > 0)
                G += editingGap;
        }
        x += offset;
        out.x.append(x);
        x += out.widths[i];
    }
    out.containerWidth = sum + (input.draggingLocationX ? G : 0) + (input.editing ? addButtonSide + editingGap : 0);
    return out;
}

Stretch stretch(double offset, double stripHeight, bool editing)
{
    Stretch result;
    if (offset == 0 || editing)
        return result;
    if (offset > 0) {
        result.translateY = offset * 0.5;
        return result;
    }
    // A strip 200 high at offset -50 gives 250 / 200, a scale of 1.25.
    if (stripHeight > 0)
        result.scale = (stripHeight - offset) / stripHeight;
    return result;
}

} // namespace pantry::ImagesLayout

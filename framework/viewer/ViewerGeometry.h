#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QLocale;

namespace pantry {

// The arithmetic of the recipe screen, kept apart from the widgets so that it can be checked
// on its own: column choice, reading-width insets, image heights, scroll corrections, the
// info bar's flow and the scale factors.
namespace ViewerGeometry {

enum class Layout { unspecified, col1, col2, col3 };

// A layout forced by the owner wins; otherwise the width counted in body-text sizes decides
// (equality falls to the smaller layout).
Layout chooseLayout(std::optional<Layout> overrideLayout, double width, double bodyPointSize);

// The frames of the three columns and the separator for a view of this size; a column the
// layout does not use gets an empty frame.
struct ColumnFrames {
    QRectF column1, column2, column3, separator;
};
ColumnFrames columnFrames(Layout layout, QSizeF size, double screenScale);

// The side margin of the text: 40, narrower in the single column of a small screen.
double sideMargin(Layout layout, double viewWidth);
// The inset that keeps a column's text at the reading width, never under the side margin.
double horizontalInset(double columnWidth, double readingWidth, double margin);
// The top margin of a column without pictures, from the largest inset so far.
double topMargin(double largestInset);

// How high a strip shows a picture in a column of this width. The cap is the natural width
// on purpose: the strip itself sizes its pictures the same way.
double imageHeight(double columnWidth, QSizeF naturalSize);

// The offset that puts a tall first picture's lower edge in the middle of the visible area;
// none when the picture is short or the content fits.
std::optional<double> offsetForImage(double imageHeight, double visibleHeight, double contentHeight, double frameHeight,
                                     double topInset, double bottomInset);

// The first column's offset after the strip above the text changed height.
double offsetAfterEdit(double offset, double newImagesHeight, double previousImagesHeight, double topLimit);

// The distance of the tab control's bottom from the screen's bottom edge (negative: above).
double tabsBottomConstant(double bottomSafeInset);

// The 25 scale factors of the slider and their labels.
struct ScaleValue {
    double factor;
    QString label;
};
const QList<ScaleValue>& scaleValues();
// The first index whose factor is within 0.01; none when the factor matches none.
std::optional<int> scaleIndex(double factor);
// The slider position rounded to an index, halves away from zero, kept in range.
int sliderIndex(double sliderValue);
// "2×", "0.33×", "1.5×" in the locale; "S" at factor 1.
QString badgeText(double factor, const QLocale& locale);

// One entry of the info bar's viewing flow.
struct FlowEntry {
    QSizeF size;
    double iconWidth = 0;
    bool isButton = false;
    bool hasText = false;
};
struct FlowPlacement {
    QPointF origin;
    bool hidden = true;
    bool lineHidden = true;
};
// Places the entries group by group in rows: a group that does not fit starts a new row, the
// first action after facts always does, and entries that wrap inside their group line up
// after the first entry's icon.
QList<QList<FlowPlacement>> flowLayout(const QList<QList<FlowEntry>>& groups, double inset, double width);

} // namespace ViewerGeometry
} // namespace pantry

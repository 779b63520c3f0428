#pragma once

#include <QList>
#include <QSize>
#include <optional>

namespace pantry {

// The geometry of the recipe image strip, apart from any widget.
namespace ImagesLayout {

constexpr double editingHeight = 100;
constexpr double editingGap = 20;
constexpr double editingTopInset = 16;
constexpr double viewingGap = 1;
constexpr double defaultDragGap = 50;
constexpr double addButtonSide = 100;

// The height of the current picture filling the column: min(W × n / w, w), capped by the
// natural width; 0 unless all three are positive.
double viewingHeight(double columnWidth, QSize naturalSize);

struct Input {
    bool editing = false;
    double columnWidth = 0;
    QList<QSize> naturalSizes;
    int current = 0;
    // The drag location in container coordinates, and the width of the dragged picture.
    std::optional<double> draggingLocationX;
    std::optional<double> draggedWidth;
};

struct Output {
    double height = 0;
    QList<double> x;
    QList<double> widths;
    double containerWidth = 0;
    double topInset = 0;
    std::optional<int> dropIndex;
};

Output layout(const Input& input);

// How the pictures follow the column: moved down by half a scroll up, grown about the strip's
// bottom edge when pulled down.
struct Stretch {
    double translateY = 0;
    double scale = 1;
};
Stretch stretch(double offset, double stripHeight, bool editing);

} // namespace ImagesLayout

} // namespace pantry

#pragma once

#include <QPoint>
#include <QPointF>

namespace platform {

// A back gesture as it begins: where (in the stack it starts in), how far it has moved when it
// is recognised, and whether what lies under it does its own work with drags.
struct BackGesture {
    QPoint at;
    QPointF translation{1, 0};
    bool overDragTarget = false;
};

} // namespace platform

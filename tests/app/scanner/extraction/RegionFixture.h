#pragma once

#include "app/scanner/Region.h"

#include <QRectF>

namespace nimo::test {

// A region of the frame, marked with the text type.
inline Region region(const QRectF& frame, Region::TextType type = Region::TextType::none)
{
    Region r;
    r.frame = frame;
    r.textType = type;
    return r;
}

} // namespace nimo::test

#pragma once

#include <QProxyStyle>

namespace platform {

// The desktop's style, with text fields outlined in the palette's middle tone while they are
// not being typed in: the style's own outline is its window colour darkened, which vanishes on
// a dark window. A menu entry keeps the order of its own language in a right-to-left menu: an
// English entry's "…" stays at its end.
class FieldStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    // Puts the style under the program's current one; safe to call again.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace platform

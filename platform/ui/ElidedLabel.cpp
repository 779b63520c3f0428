/*
 * Draws the label's text itself, shortened to the current width at each paint, while the stored
 * text is left untouched.
 */
#include "platform/ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace platform {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    // Room for the ellipsis alone is enough; the height stays QLabel's own.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Placed in the label's direction, the text runs in its own: English keeps "…" at its end.
    const QString shown = shownText();
    painter.setLayoutDirection(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The alignment is resolved from the label's direction first; AlignAbsolute keeps the
    // painter's direction, set from the text, from mirroring it again.
    style()->drawItemText(&painter, contentsRect(),
                          int(QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::AlignAbsolute), palette(),
                          isEnabled(), shown, foregroundRole());
}

} // namespace platform

/*
 * A frameless window paints its own rounded panel around a progress bar; present() ties it to the
 * presenter's window and dismiss() closes it, which also deletes it.
 */
#include "app/shell/ProgressViewController.h"

#include "framework/ui/Color.h"
#include "platform/ui/Placement.h"

#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

namespace nimo {

ProgressViewController::ProgressViewController() : progress_(new QProgressBar(this))
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(preferredWidth, preferredHeight);
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    const int width = qRound(preferredWidth * 0.8);
    // 80% of 240 is 192, so the bar starts at x 24; being 8 high in a panel of 50, it starts at y
    // 21.
    progress_->setGeometry((preferredWidth - width) / 2, (preferredHeight - 8) / 2, width, 8);
}

void ProgressViewController::setProgress(float fraction)
{
    // Fractions outside 0 to 1 are clamped; 0.25 sets 250 of the 1000 steps.
    progress_->setValue(qRound(qBound(0.0f, fraction, 1.0f) * 1000));
}

void ProgressViewController::present(QWidget* presenter)
{
    if (!presenter)
        return;
    // The flags are passed again because setParent() without them would make the panel an ordinary
    // child; the call also hides it, so show() has to follow.
    setParent(presenter->window(), windowFlags());
    platform::Placement::placeOver(this, presenter, size());
    show();
    raise();
}

void ProgressViewController::dismiss()
{
    close();
}

void ProgressViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, pantry::Color::secondaryBackground().resolved(this));
    painter.setPen(pantry::Color::separator().resolved(this));
    painter.drawPath(shape);
}

} // namespace nimo

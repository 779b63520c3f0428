#include "framework/ui/ActivityIndicator.h"

#include "framework/ui/Color.h"

#include <QPainter>
#include <QtMath>

namespace pantry {

namespace {

constexpr int activitySpokes = 8;

} // namespace

ActivityIndicator::ActivityIndicator(Style style, QWidget* parent) : QWidget(parent), style_(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    timer_.setInterval(1000 / activitySpokes);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % activitySpokes;
        update();
    });
    setVisible(!hidesWhenStopped);
}

QSize ActivityIndicator::sizeHint() const
{
    return style_ == Style::large ? QSize(37, 37) : QSize(20, 20);
}

void ActivityIndicator::startAnimating()
{
    if (!timer_.isActive())
        timer_.start();
    setVisible(true);
}

void ActivityIndicator::stopAnimating()
{
    timer_.stop();
    if (hidesWhenStopped)
        setVisible(false);
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = qMin(width(), height());
    const double outer = side / 2.0, inner = outer * 0.45;
    QColor color = Color::secondaryText().resolved(this);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < activitySpokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (step_ - i + activitySpokes) % activitySpokes;
        color.setAlphaF(float(isAnimating() ? 1.0 - age / double(activitySpokes) * 0.85 : 0.3));
        painter.setPen(QPen(color, qMax(2.0, side / 10.0), Qt::SolidLine, Qt::RoundCap));
        const double angle = 2 * M_PI * i / activitySpokes;
        painter.drawLine(QPointF(qSin(angle) * inner, -qCos(angle) * inner),
                         QPointF(qSin(angle) * (outer - 1.5), -qCos(angle) * (outer - 1.5)));
    }
}

} // namespace pantry

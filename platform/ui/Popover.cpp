#include "platform/ui/Popover.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace platform {

namespace {
constexpr int gap = 6;
}

Popover::Popover(QWidget* content, const QColor& background, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), content_(content), background_(background)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

QRect Popover::placement(QRect source, QSize size, QRect screen, bool* below)
{
    int x = source.x() + source.width() / 2 - size.width() / 2;
    x = qBound(screen.x() + gap, x, qMax(screen.x() + gap, screen.x() + screen.width() - gap - size.width()));
    const int sourceBottom = source.y() + source.height();
    const bool fitsBelow = sourceBottom + gap + size.height() <= screen.y() + screen.height();
    const bool fitsAbove = source.y() - gap - size.height() >= screen.y();
    const bool goesBelow = fitsBelow || !fitsAbove;
    if (below)
        *below = goesBelow;
    const int y = goesBelow ? sourceBottom + gap : source.y() - gap - size.height();
    return QRect(QPoint(x, y), size);
}

Popover* Popover::show(QWidget* content, QWidget* anchor, QRect sourceRect, QSize size, const QColor& background)
{
    if (!anchor || !anchor->window() || !anchor->isVisible()) {
        delete content;
        return nullptr;
    }
    auto* popover = new Popover(content, background, anchor->window());
    const QRect local = sourceRect.isEmpty() ? anchor->rect() : sourceRect;
    const QRect global(anchor->mapToGlobal(local.topLeft()), local.size());
    const QScreen* screen = anchor->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 4096, 4096);
    popover->setGeometry(placement(global, size.isValid() ? size : content->sizeHint(), area));
    popover->QWidget::show();
    return popover;
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 13, 13);
    painter.fillPath(shape, background_);
}

void Popover::closeEvent(QCloseEvent* event)
{
    emit closed();
    QWidget::closeEvent(event);
}

Sheet::Sheet(QWidget* content, QWidget* parent) : QDialog(parent, Qt::Sheet), content_(content)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

Sheet* Sheet::present(QWidget* content, QWidget* over, QSize size)
{
    if (!over || !over->window()) {
        delete content;
        return nullptr;
    }
    auto* sheet = new Sheet(content, over->window());
    if (size.isValid())
        sheet->resize(size);
    else
        sheet->resize(content->sizeHint().expandedTo(QSize(420, 320)));
    sheet->open();
    return sheet;
}

} // namespace platform

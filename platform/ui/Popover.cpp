#include "platform/ui/Popover.h"

#include "platform/ui/Placement.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace platform {

namespace {
// The least a sheet opens at: room for a title, a few rows and the bar's buttons.
constexpr QSize leastSheetSize(420, 320);
} // namespace

Popover::Popover(QWidget* content, const QColor& background, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), content_(content), background_(background)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

Popover* Popover::show(QWidget* content, QWidget* anchor, QRect sourceRect, QSize size, const QColor& background)
{
    if (!anchor || !anchor->window() || !anchor->isVisible()) {
        delete content;
        return nullptr;
    }
    auto* popover = new Popover(content, background, anchor->window());
    Placement::placeNextTo(popover, anchor, sourceRect, size.isValid() ? size : content->sizeHint());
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

// A dialog window, not Qt's sheet: the desktop decorates a dialog, places it over its parent and
// lets the user move and resize it, where a sheet is left a bare box on some (Wayland).
Sheet::Sheet(QWidget* content, QWidget* parent) : QDialog(parent, Qt::Dialog), content_(content)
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
    Placement::placeSheet(sheet, over, (size.isValid() ? size : content->sizeHint()).expandedTo(leastSheetSize));
    sheet->open();
    return sheet;
}

} // namespace platform

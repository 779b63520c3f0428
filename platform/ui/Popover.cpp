#include "platform/ui/Popover.h"

#include "platform/ui/Placement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

namespace {
// The least a sheet opens at: room for a title, a few rows and the bar's buttons.
constexpr QSize leastSheetSize(420, 320);
} // namespace

Popover::Popover(QWidget* content, const QColor& background, QWidget* parent, Qt::WindowFlags kind)
    : QWidget(parent, kind | Qt::FramelessWindowHint), content_(content), background_(background)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

Popover* Popover::place(Popover* popover, QWidget* anchor, QRect sourceRect, QSize size)
{
    Placement::placeNextTo(popover, anchor, sourceRect, size.isValid() ? size : popover->content()->sizeHint());
    popover->QWidget::show();
    return popover;
}

Popover* Popover::show(QWidget* content, QWidget* anchor, QRect sourceRect, QSize size, const QColor& background)
{
    if (!anchor || !anchor->window() || !anchor->isVisible()) {
        delete content;
        return nullptr;
    }
    return place(new Popover(content, background, anchor->window(), Qt::Popup), anchor, sourceRect, size);
}

Popover* Popover::showHint(QWidget* content, QWidget* anchor, QRect sourceRect, QSize size, const QColor& background)
{
    if (!anchor || !anchor->window() || !anchor->isVisible()) {
        delete content;
        return nullptr;
    }
    // A tool tip's window: shown without taking the focus, and with no grab of the pointer.
    auto* hint = new Popover(content, background, anchor->window(), Qt::ToolTip);
    hint->setAttribute(Qt::WA_ShowWithoutActivating);
    qApp->installEventFilter(hint);
    return place(hint, anchor, sourceRect, size);
}

bool Popover::eventFilter(QObject*, QEvent* event)
{
    if (!isVisible())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        close();
        return false;
    }
    const bool escape = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (!escape)
        return false;
    // Escape is the hint's alone: no shortcut of the window takes it first.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        close();
    return true;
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
    // A dialog shown as a sheet ends itself (its Add, Cancel, Escape) by hiding: the sheet
    // around it goes with it rather than stay open and empty.
    if (auto* dialog = qobject_cast<QDialog*>(content))
        connect(dialog, &QDialog::finished, this, &QWidget::close);
}

void Sheet::keyPressEvent(QKeyEvent* event)
{
    const bool returns = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!returns || (event->modifiers() & ~Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->window() == this && button->isDefault() && button->isVisible()) {
            if (button->isEnabled())
                button->click();
            return;
        }
}

Sheet* Sheet::present(QWidget* content, QWidget* over, QSize size)
{
    if (!over || !over->window()) {
        delete content;
        return nullptr;
    }
    auto* sheet = new Sheet(content, over->window());
    Placement::placeSheet(sheet, over, size.isValid() ? size : content->sizeHint().expandedTo(leastSheetSize));
    sheet->open();
    return sheet;
}

} // namespace platform

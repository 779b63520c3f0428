#include "platform/ui/FieldStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace platform {

void FieldStyle::install()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || qobject_cast<FieldStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new FieldStyle(QApplication::style()->name()));
}

void FieldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    const bool outlined = (element == PE_PanelLineEdit && frame && frame->lineWidth > 0) || element == PE_FrameLineEdit;
    if (!outlined || option->state.testFlag(State_HasFocus)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The panel draws its frame itself: it is asked for the field's face alone.
    if (element == PE_PanelLineEdit) {
        QStyleOptionFrame face(*frame);
        face.lineWidth = 0;
        QProxyStyle::drawPrimitive(element, &face, painter, widget);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(option->palette.color(QPalette::Mid));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

void FieldStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item || element != CE_MenuItem || option->direction != Qt::RightToLeft) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The style draws the entry in the menu's direction, where the neutral "…" at the end of a
    // left-to-right text goes to its start; marks of the text's own direction at both ends
    // keep it there. The shortcut after the tab stays as it is.
    QStyleOptionMenuItem entry(*item);
    const qsizetype tab = entry.text.indexOf(u'\t');
    const QString label = entry.text.left(tab);
    if (!label.isEmpty() && !label.isRightToLeft()) {
        static const QString mark(QChar(0x200E));
        entry.text = mark + label + mark + (tab < 0 ? QString() : entry.text.mid(tab));
    }
    QProxyStyle::drawControl(element, &entry, painter, widget);
}

} // namespace platform

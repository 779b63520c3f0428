/*
 * Turns positions, symbol names and alignments reckoned for left-to-right into those of the actual
 * layout direction.
 */
#include "platform/ui/Mirror.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace platform {

Mirror::Mirror(Qt::LayoutDirection direction, const QRect& within) : direction_(direction), within_(within) { }

Mirror::Mirror(const QWidget* widget, const QRect& within)
    : Mirror(widget ? widget->layoutDirection() : QGuiApplication::layoutDirection(), within)
{
}

QRect Mirror::operator()(const QRect& rect) const
{
    // In an area 100 wide starting at 0, a rect at x 8 with width 20 moves to x 72 in right to
    // left: 8 from the right edge.
    return QStyle::visualRect(direction_, within_, rect);
}

QString Mirror::symbol(const QString& name) const
{
    static const QHash<QString, QString> turned{
        {QStringLiteral("chevron.right"), QStringLiteral("chevron.left")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron.right")},
        {QStringLiteral("chevron.compact.right"), QStringLiteral("chevron.compact.left")},
        {QStringLiteral("chevron.compact.left"), QStringLiteral("chevron.compact.right")},
        {QStringLiteral("chevron.forward"), QStringLiteral("chevron.backward")},
        {QStringLiteral("chevron.backward"), QStringLiteral("chevron.forward")},
        {QStringLiteral("arrow.right"), QStringLiteral("arrow.left")},
        {QStringLiteral("arrow.left"), QStringLiteral("arrow.right")},
    };
    // A name without an entry in the table comes back unchanged.
    return reversed() ? turned.value(name, name) : name;
}

void Mirror::drawText(QPainter* painter, const QRect& rect, int flags, const QString& text) const
{
    painter->save();
    painter->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The alignment follows the layout while the painter's direction follows the text.
    // visualAlignment also marks its result absolute, so the painter does not swap the sides a
    // second time for a right-to-left text.
    painter->drawText((*this)(rect), int(QStyle::visualAlignment(direction_, Qt::Alignment(QFlag(flags)))), text);
    painter->restore();
}

Qt::Alignment leadingSide(const QWidget* widget)
{
    return Qt::AlignAbsolute | (widget->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
}

void alignLeading(QLabel* label)
{
    label->setAlignment((label->alignment() & Qt::AlignVertical_Mask) | leadingSide(label));
}

} // namespace platform

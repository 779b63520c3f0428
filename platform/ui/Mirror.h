#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QPainter;
class QWidget;

namespace platform {

// What the program lays out or paints by hand is reckoned from the left edge, as in a
// left-to-right language; in a right-to-left layout each piece stands as far from the right
// edge instead, symbols that point turn round, and leading and trailing alignments swap
// sides. A text itself runs in its own direction whatever the layout, so that an English text
// keeps its "…" at its end.
class Mirror {
public:
    Mirror(Qt::LayoutDirection direction, const QRect& within);
    // In the widget's direction; the application's without a widget.
    Mirror(const QWidget* widget, const QRect& within);

    bool reversed() const { return direction_ == Qt::RightToLeft; }
    // The rect reckoned from the left edge of the area, where it stands in the layout.
    QRect operator()(const QRect& rect) const;
    // The symbol's name for the layout: one that points right points left in right to left.
    QString symbol(const QString& name) const;
    // Draws the text in the rect (reckoned from the left), on the rect's leading side for
    // Qt::AlignLeft and its trailing side for Qt::AlignRight; the flags are QPainter::drawText's.
    void drawText(QPainter* painter, const QRect& rect, int flags, const QString& text) const;

private:
    Qt::LayoutDirection direction_;
    QRect within_;
};

// The widget's leading side as an alignment that holds whichever way a text runs: the right in
// a right-to-left layout.
Qt::Alignment leadingSide(const QWidget* widget);
// Stands the label's text on its layout's leading side, as the screen around it reads, with
// the vertical alignment it had. A label by itself aligns a text by the text's own direction,
// which leaves an English title at the left of a right-to-left layout.
void alignLeading(QLabel* label);

} // namespace platform

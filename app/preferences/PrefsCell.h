#pragma once

#include "framework/ui/ListCell.h"

#include <QFont>
#include <QRect>
#include <QString>

namespace nimo {

// What a settings row shows: a title, a value at the trailing side, an optional symbol in
// front and a second line below, or (for explanatory rows) a paragraph that wraps.
struct PrefsCellContent {
    QString text;
    QString secondaryText;
    QString subtitle;
    QString symbol;
    QFont textFont;
    QFont secondaryTextFont;
    QFont subtitleFont;
    pantry::DynamicColor textColor;
    pantry::DynamicColor secondaryTextColor;
    pantry::DynamicColor subtitleColor;
    Qt::Alignment alignment = Qt::AlignLeading;
    bool wraps = false;
    int symbolToTextPadding = 6;
};

// A row of a settings page in an inset group: rounded at the top of its section's first row
// and at the bottom of the last, a hairline between rows, an accessory at the trailing edge,
// and room at the trailing side for a control that the page places over the row.
class PrefsCell : public pantry::ListViewCell {
public:
    enum class Accessory { none, disclosureIndicator, checkmark };

    PrefsCellContent content;
    Accessory accessory = Accessory::none;
    // The width of the control over the row, left free of text.
    int controlWidth = 0;
    // A control that fills the row after the title (a text field) leaves the title this
    // share of the group's width.
    bool controlFillsRow = false;
    // Rows that cannot be selected show no highlight.
    bool selectable = false;
    bool firstInSection = false;
    bool lastInSection = false;

    // The group's rectangle within a row of the list: inset from both sides, and no wider than
    // a comfortable reading width.
    static QRect groupRect(const QRect& row);
    // Where a row's content starts and ends within its group.
    static constexpr int contentMargin = 16;
    static constexpr int cornerRadius = 10;
    static constexpr int minimumHeight = 44;
    // The title's width in a row whose control fills the rest.
    static int labelWidth(int groupWidth);

    void reset();
    void updateConfiguration(const pantry::CellState& state) override;
    void paint(QPainter* painter, const QRect& rect, const pantry::CellState& state, const QWidget* widget) override;
    int heightForWidth(int width) const override;

private:
    pantry::CellState state_;
};

} // namespace nimo

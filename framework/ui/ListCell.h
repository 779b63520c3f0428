#pragma once

#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/ui/SnapshotListView.h"

#include <QFont>
#include <QMargins>
#include <QPixmap>
#include <QString>
#include <optional>

class QPainter;

namespace pantry {

using platform::CellState;

// The text and picture of a row.
struct ListContentConfiguration {
    QString symbol;    // a symbol drawn in the image tint, or
    QPixmap image;     // a picture
    int imageSide = 0; // 0: the symbol's natural size next to the text
    QString text;
    QString secondaryText;
    QFont textFont = Font::preferredFont(TextStyle::body);
    QFont secondaryTextFont = Font::preferredFont(TextStyle::subheadline);
    DynamicColor textColor = Color::text();
    DynamicColor secondaryTextColor = Color::tertiaryText();
    DynamicColor imageTint = Color::tint();
    QMargins margins{16, 11, 16, 11};
    int imageToTextPadding = 12;
    // The text wraps onto as many lines as it needs; otherwise it is cut to one.
    bool wrapsText = false;
};

// The background of a row: a fill, and for a focused row an outline drawn above the others.
struct BackgroundConfiguration {
    DynamicColor backgroundColor;
    double strokeWidth = 0;
    DynamicColor strokeColor;
    double strokeOutset = 0;
    double zPosition = 0;
};

// How list rows look in each state, for the regular layout (sidebar and columns) and the
// compact one (tab bar with sheets).
namespace ListAppearance {

constexpr double preferredLargeTitleLeftMargin = 32;

// Whether the row takes the compact look in this state.
bool prefersCompactAppearance(const CellState& state, bool compactLayout, bool isPad);
// The outline of the row that has the keyboard.
void outlineFocus(BackgroundConfiguration& background);
// The row fill for a state; cellBackground fills an idle row.
BackgroundConfiguration defaultBackgroundConfiguration(const CellState& state, const DynamicColor& cellBackground,
                                                       bool compactLayout, bool isPad);
// The text colours for a state.
ListContentConfiguration updated(ListContentConfiguration configuration, const CellState& state, bool compactLayout,
                                 bool isPad);

} // namespace ListAppearance

// A row of a list: filled by its controller, then painted. One cell object paints every row
// that uses its reuse identifier, so cells keep no state of a row between paints.
class ListViewCellBase {
public:
    virtual ~ListViewCellBase() = default;
    // Where subclasses set up what every row shares. The list calls it once a cell is made:
    // called from a constructor it would never reach a subclass's override.
    virtual void setupCell() { }
};

class ListViewCell : public ListViewCellBase {
public:
    bool isGroupCell = false;
    std::optional<ListContentConfiguration> contentConfiguration;
    BackgroundConfiguration backgroundConfiguration;
    // Shows the multiselection circle at the leading edge while the list is editing.
    bool showsMultiselectAccessory = false;
    // Outlines the row that has the keyboard, where keys act on that row.
    bool marksKeyboardFocus = false;
    DynamicColor multiselectTint;
    DynamicColor multiselectBackground;
    // Separator insets from the row's leading and trailing edges; none spans the content.
    std::optional<QMargins> separatorInsets;

    // Called for every visible row when the controller reloads its cells.
    virtual void reload() { }
    // The fill for an idle row.
    virtual DynamicColor cellBackgroundColor() const { return Color::background(); }
    // Chooses background and text colours for the state.
    virtual void updateConfiguration(const CellState& state);
    virtual void paint(QPainter* painter, const QRect& rect, const CellState& state, const QWidget* widget);
    virtual int heightForWidth(int width) const;
    // Where controls laid over the row (in the rect it is painted in) cover none of its
    // texts; empty where there is no such room.
    virtual QRect freeArea(const QRect& rect, const CellState& state) const
    {
        Q_UNUSED(rect);
        Q_UNUSED(state);
        return {};
    }
    // Where the separator starts, measured from the row's left edge.
    int contentLeading(const CellState& state) const;

    // Resets what the controller fills in for each row.
    void prepareForReuse();
};

} // namespace pantry

#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;

namespace platform {
class SnapshotListView;
}

namespace nimo {

// The desktop's row swipes: while the pointer rests on a row, its leading and trailing
// actions show as buttons, leading ones first, in the strip the row keeps for them (its free
// area), which no text and no picture of the row uses: a click anywhere else on the row opens
// it. Where the strip holds only some, the leading ones give way. A click runs the action and
// the buttons follow what it changed.
class RowHoverButtons : public QWidget {
    Q_OBJECT
public:
    explicit RowHoverButtons(platform::SnapshotListView* view);

    // The length of a side that holds that many buttons, and how many a side of a length holds.
    static int extent(int buttons);
    static int fitting(int length);

    // The row the buttons stand on, when shown.
    std::optional<quint64> row() const { return isVisible() ? row_ : std::nullopt; }
    QList<QAbstractButton*> buttons() const { return buttons_; }
    // Shows the buttons of the row at this point of the list's viewport, or hides them.
    void showAt(const QPoint& position);
    // Builds the buttons of the shown row again (its actions may have changed).
    void refresh();
    // While false (the list selects rows) no buttons show.
    std::function<bool()> isAllowed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showRow(quint64 id);

    QPointer<platform::SnapshotListView> view_;
    QList<QAbstractButton*> buttons_;
    std::optional<quint64> row_;
};

} // namespace nimo

#pragma once

#include "framework/ui/Button.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace platform {
class Animator;
}

namespace pantry {

class FullScreenSegmentedControl;

class FullScreenSegmentedControlDelegate {
public:
    virtual ~FullScreenSegmentedControlDelegate() = default;
    virtual void segmentedControlDidChangeSelection(FullScreenSegmentedControl* control) = 0;
    virtual void segmentedControlButtonActionTriggered(FullScreenSegmentedControl* control) = 0;
};

// The floating tab bar of the full-screen recipe screens: a translucent capsule with one text
// segment per open item, a selection that slides to the chosen one, thin separators between
// unselected segments and, optionally, an add button at its right end.
class FullScreenSegmentedControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int height_ = 36;

    // A 1 × 10 line between segments.
    class Separator : public QWidget {
    public:
        explicit Separator(QWidget* parent = nullptr);
        QSize sizeHint() const override { return {1, 10}; }

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    explicit FullScreenSegmentedControl(bool showsAddButton, QWidget* parent = nullptr);

    FullScreenSegmentedControlDelegate* delegate = nullptr;

    int selectedIndex() const { return selectedIndex_; }
    // Stores the index and tells the delegate when it changed; the selection stays put.
    void setSelectedIndex(int index);
    void update(const QStringList& titles);
    // Selects the segment and moves the selection to it.
    void select(int index, bool animated);
    bool showsAddButton() const { return showsAddButton_; }

    const QList<Button*>& buttons() const { return buttons_; }
    const QList<Separator*>& separators() const { return separators_; }
    Button* addButton() const { return addButton_; }
    // Where the selection is drawn, in the control's coordinates.
    QRectF selectionRect() const { return selectionRect_; }

    // Which separators are hidden for a selected index: the one before and the one after it.
    static QList<bool> separatorVisibility(int separatorCount, int selectedIndex);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateSelectedBackground(bool animated);
    void updateSeparators();
    QRectF targetSelectionRect() const;

    bool showsAddButton_;
    int selectedIndex_ = -1;
    QList<Button*> buttons_;
    QList<Separator*> separators_;
    QWidget* stack_;
    Button* addButton_ = nullptr;
    QRectF selectionRect_;
    QPointer<platform::Animator> moving_;
};

} // namespace pantry

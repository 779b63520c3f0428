#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>

class QGraphicsOpacityEffect;

namespace platform {
class Animator;
}

namespace pantry {
class BarButton;
struct NavigationItem;
} // namespace pantry

namespace nimo {

// The recipe screen's bar: the mode button while reading (New for an empty screen, the
// recipe menu for a library recipe, Add for a recipe from elsewhere), Cancel and Save while
// editing, and a leading button the screen fills. It moves its buttons between four prepared
// layouts and fades them in and out.
class RecipeBar : public QWidget {
    Q_OBJECT
public:
    // new_: the screen is empty; edit: a library recipe; add: one not in the library yet.
    enum class Mode { unknown, new_, edit, add };
    // The prepared layouts: one per mode while reading, and one while editing.
    enum class Layout { newable, addable, editable, editing };

    static constexpr int height = 44;
    // Left and Edit are symbol buttons of a fixed width.
    static constexpr int symbolButtonWidth = 48;
    // How far Save hangs right of Add while reading, and the mode buttons left of Save while
    // editing: they slide that little way as they fade.
    static constexpr int parkingOffset = 15;
    static constexpr int leftGap = 5;
    static constexpr int margin = 8;
    static constexpr double modeAnimationDuration = 0.5;

    explicit RecipeBar(QWidget* parent = nullptr);

    // The item whose back button is hidden while editing; set by the screen that owns both.
    pantry::NavigationItem* navigationItem = nullptr;

    pantry::BarButton* buttonLeft() const { return buttons_[left]; }
    pantry::BarButton* buttonNew() const { return buttons_[new_]; }
    pantry::BarButton* buttonAdd() const { return buttons_[add]; }
    pantry::BarButton* buttonEdit() const { return buttons_[edit]; }
    pantry::BarButton* buttonCancel() const { return buttons_[cancel]; }
    pantry::BarButton* buttonSave() const { return buttons_[save]; }

    Mode mode() const { return mode_; }
    // Updates the bar, animated unless the bar had no mode yet (its first mode just appears).
    void setMode(Mode mode);
    // Stored only: the screen updates the bar itself, animated or not.
    bool isEditing = false;

    // Brings the layout, the fades and the back button in line with the mode and the edit.
    void update(bool animated);
    using QWidget::update;

    Layout layout() const { return layout_; }
    // Where each button sits in a layout at the bar's current size.
    QRect frame(const QWidget* button, Layout layout) const;
    // A button's opacity as drawn now; the left button is always opaque.
    double alpha(const QWidget* button) const;
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum Index { left, new_, add, edit, cancel, save, count };

    std::array<QRect, count> frames(Layout layout) const;
    std::array<double, count> alphas() const;
    void place(const std::array<QRect, count>& from, const std::array<QRect, count>& to,
               const std::array<double, count>& alphaFrom, const std::array<double, count>& alphaTo, double progress);
    void setAlpha(Index index, double alpha);
    void settle();
    int indexOf(const QWidget* button) const;

    std::array<pantry::BarButton*, count> buttons_;
    std::array<QGraphicsOpacityEffect*, count> fades_{};
    Mode mode_ = Mode::unknown;
    Layout layout_ = Layout::newable;
    QPointer<platform::Animator> running_;
};

} // namespace nimo

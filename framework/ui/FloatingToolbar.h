#pragma once

#include "framework/ui/Button.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace platform {
class Animator;
}

namespace pantry {

// A small rounded bar floating over content: one menu button (compact), or a row of buttons,
// separators and spaces (expanded). It changes look with a spring and sizes itself from its
// content; the owner only places it.
class FloatingToolbar : public QWidget {
    Q_OBJECT
public:
    enum class ViewMode { compact = 0, expanded = 1 };

    class CompactButton : public Button {
    public:
        explicit CompactButton(QWidget* parent = nullptr);
        QSize sizeHint() const override;
        QPoint menuAttachmentPoint() const override;
    };

    class StackButton : public Button {
    public:
        static StackButton* with(FontWeight weight, QAction* primaryAction, QWidget* parent = nullptr);
        explicit StackButton(QWidget* parent = nullptr);
        QSize sizeHint() const override;
        QPoint menuAttachmentPoint() const override;
    };

    class Separator : public QWidget {
    public:
        explicit Separator(QWidget* parent = nullptr);
        QSize sizeHint() const override { return {1, 0}; }

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    class Padding : public QWidget {
    public:
        explicit Padding(double factor, QWidget* parent = nullptr);
        QSize sizeHint() const override;
        double factor;
    };

    // The toolbar's text font and its pixel size P.
    static QFont toolbarFont();
    static double P();

    explicit FloatingToolbar(QWidget* parent = nullptr);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    ViewMode viewMode() const { return mode_; }
    void setViewMode(ViewMode mode);
    QList<QWidget*> extendedViews() const { return extended_; }
    void setExtendedViews(const QList<QWidget*>& views);
    void applyViewMode();

    CompactButton* compactButton() const { return compact_; }
    QWidget* stack() const { return stack_; }
    // The corner radius the current look asks for.
    double cornerRadius() const;
    double shadowOpacity() const { return shadowOpacity_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize lookSize(ViewMode mode) const;
    void updateShadow();

    CompactButton* compact_;
    QWidget* stack_;
    QHBoxLayout* row_;
    QList<QWidget*> extended_;
    bool editing_ = false;
    ViewMode mode_ = ViewMode::compact;
    double openness_ = 0;
    double shadowOpacity_ = 0;
    QPointer<platform::Animator> running_;
};

} // namespace pantry

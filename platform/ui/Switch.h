#pragma once

#include <QAbstractButton>
#include <QColor>

namespace platform {

// An on/off switch: a pill with a round knob that slides to the trailing end when on. The
// track takes the on-tint colour when on. Space and clicks toggle it; toggled() reports.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);

    void setOnTintColor(const QColor& color);
    QColor onTintColor() const { return onTint_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QColor onTint_;
};

} // namespace platform

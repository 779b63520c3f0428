#pragma once

#include <QPixmap>
#include <QWidget>

namespace platform {

// What a card transition draws over a stack while a page comes or goes: a black backdrop,
// the page below as a picture that shrinks and dims as the card covers it, and the page on
// top as a card with rounded left corners that slides in from the right edge.
class CardTransitionView : public QWidget {
    Q_OBJECT
public:
    CardTransitionView(const QPixmap& below, const QPixmap& card, double cornerRadius, double scale, QWidget* parent);

    // 0: the card is off to the right, the page below as it is; 1: the card covers it all.
    void setProgress(double progress);
    double progress() const { return progress_; }
    // The page below is drawn at this scale and opacity when the card covers it.
    static constexpr double coveredOpacity = 0.5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap below_, card_;
    double cornerRadius_;
    double scale_;
    double progress_ = 0;
};

} // namespace platform

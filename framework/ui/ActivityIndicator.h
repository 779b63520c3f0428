#pragma once

#include <QTimer>
#include <QWidget>

namespace pantry {

// A spinning wheel of spokes that tells work is under way; hidden while stopped.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Style { medium, large };

    explicit ActivityIndicator(Style style = Style::medium, QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_.isActive(); }
    bool hidesWhenStopped = true;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QTimer timer_;
    int step_ = 0;
};

} // namespace pantry

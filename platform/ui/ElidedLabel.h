#pragma once

#include <QLabel>

namespace platform {

// A label of one line that, narrower than its text, shows the text's beginning and ends it with
// an ellipsis rather than cutting it off; text() stays the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as drawn at the label's width.
    QString shownText() const;
    // A layout may give it less room than its text takes.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform

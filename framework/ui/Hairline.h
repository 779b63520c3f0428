#pragma once

#include <QWidget>

namespace pantry {

// One physical pixel across the whole width, in the appearance's separator colour.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pantry

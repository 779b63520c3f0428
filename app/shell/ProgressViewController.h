#pragma once

#include <QPointer>
#include <QWidget>

class QProgressBar;

namespace nimo {

// A small panel with a progress bar, in the middle of the window it is shown over, for long
// work (exporting, importing, reading scans). A click elsewhere does not close it: the work
// that shows it closes it when done.
class ProgressViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int preferredWidth = 240;
    static constexpr int preferredHeight = 50;

    ProgressViewController();

    QProgressBar* progress() const { return progress_; }
    void setProgress(float fraction);
    // Shows the panel centred over the presenter.
    void present(QWidget* presenter);
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QProgressBar* progress_;
};

} // namespace nimo

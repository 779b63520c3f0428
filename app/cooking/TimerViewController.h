#pragma once

#include "app/cooking/TimerSheet.h"
#include "framework/ui/ViewController.h"

#include <QPointer>

class QLineEdit;
class QSpinBox;

namespace pantry {
class Button;
class FullScreenButton;
class Label;
} // namespace pantry

namespace nimo {

// The new-timer sheet: wheels for hours, minutes and seconds, the timer's name (the recipe's
// title unless the cook types one) and the start button. The sheet closes after a start;
// when no timer could be started the cook mode says why.
class TimerViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    // `seconds` presets the wheels (brought into their range); `recipeTitle` is the name
    // shown and used when none is typed; failures are told over `failurePresenter`.
    TimerViewController(qint64 seconds, const QString& recipeTitle, QWidget* failurePresenter = nullptr);
    ~TimerViewController() override;

    const TimerSheet& sheet() const { return sheet_; }
    QSpinBox* wheel(int component) const { return wheels_[component]; }
    QLineEdit* textField() const { return textField_; }
    pantry::Button* okButton() const { return okButton_; }
    // The start button's and the name field's height, which the timer list's add row shares:
    // three times the title-3 size.
    static int buttonHeight();
    pantry::FullScreenButton* closeButton() const { return closeButton_; }
    void start();

    QSize sizeHint() const override;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void wheelsChanged();
    void dismissSheet();

    TimerSheet sheet_;
    QPointer<QWidget> failurePresenter_;
    QSpinBox* wheels_[3] = {};
    QLineEdit* textField_ = nullptr;
    pantry::Button* okButton_ = nullptr;
    pantry::FullScreenButton* closeButton_ = nullptr;
};

} // namespace nimo

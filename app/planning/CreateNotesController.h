#pragma once

#include "framework/textviews/TextViewDelegate.h"
#include "framework/ui/ViewController.h"

#include <QDateTime>

namespace pantry {
class BarButton;
class TextView;
} // namespace pantry

namespace nimo {

// The sheet in which the user writes a note for one meal of one day; Save plans the note at
// that meal's time.
class CreateNotesController : public pantry::ViewControllerBase, public pantry::TextViewDelegate {
    Q_OBJECT
public:
    CreateNotesController(const QDateTime& date, const QString& title, QWidget* parent = nullptr);

    const QDateTime& date() const { return date_; }
    pantry::TextView* textView() const { return textView_; }
    pantry::BarButton* saveButton() const { return save_; }
    // Plans the note when its text is not blank.
    void commitEdit();
    void saveAndClose();
    void textViewDidChange(pantry::TextViewBase* view) override;

protected:
    void viewDidLoad() override;

private:
    QDateTime date_;
    pantry::TextView* textView_;
    pantry::BarButton* save_ = nullptr;
};

} // namespace nimo

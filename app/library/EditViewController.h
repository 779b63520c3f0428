#pragma once

#include "framework/ui/ViewController.h"

#include <functional>

class QLabel;
class QLineEdit;

namespace pantry {
class BarButton;
}

namespace nimo {

// A small sheet that edits one line of text: a title, the field, Cancel and Save. Save (or
// Return) is possible only while the trimmed text is not empty and the subclass agrees.
class EditViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    EditViewController(const QString& value, const QString& label, QWidget* parent = nullptr);

    QLineEdit* textField() const { return field_; }
    QString value() const;
    pantry::BarButton* saveButton() const { return saveButton_; }
    // Runs after a save, before the sheet closes.
    std::function<void()> saveHandler;
    void validateSaveButton();

protected:
    // Lets the subclass correct the text as it is typed.
    virtual void textDidChange() { }
    virtual bool canSave() const { return true; }
    virtual void save() { }

private:
    void saveAndClose();
    QLabel* title_;
    QLineEdit* field_;
    pantry::BarButton* saveButton_;
};

} // namespace nimo

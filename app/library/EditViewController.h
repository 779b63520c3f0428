#pragma once

#include "framework/ui/ViewController.h"

#include <functional>

class QLabel;
class QLineEdit;

namespace pantry {
class BarButton;
}

namespace nimo {

// A small sheet that edits one line of text (a category, a feed's or a bookmark's title): the
// sheet's title, the field, a hint line under it, Cancel and Save. Save (or Return) is possible
// only while the trimmed text is not empty and the subclass agrees. The subclass stores the
// value; the sheet stores nothing itself.
class EditViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    // The field starts with the value; the label is the hint under it (none when empty). The
    // sheet's title is the window title.
    EditViewController(const QString& value, const QString& label, QWidget* parent = nullptr);

    QLineEdit* textField() const { return field_; }
    QString label() const;
    QString value() const;
    pantry::BarButton* saveButton() const { return saveButton_; }
    // Runs after a save, before the sheet closes.
    std::function<void()> saveHandler;
    void validateSaveButton();
    // Save, as the button does: only while it is enabled.
    void saveAndClose();
    // Cancel: closes the sheet without saving.
    void cancel();

protected:
    // Lets the subclass correct the text as it is typed.
    virtual void textDidChange() { }
    virtual bool canSave() const { return true; }
    virtual void save() { }
    bool event(QEvent* event) override;

private:
    QLabel* title_;
    QLineEdit* field_;
    QLabel* hint_;
    pantry::BarButton* saveButton_;
};

} // namespace nimo

#pragma once

#include "framework/ui/ViewController.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace pantry {
class BarButton;
}

namespace nimo {

// A small sheet that edits one short value (a category, a feed's or a bookmark's title, a note
// for a meal): the sheet's title over a separator, then either one line with a hint under it or
// a text of several lines, and Cancel on the left, Save on the right. Save (or Return in the
// line) is possible only while the trimmed text is not empty and the subclass agrees. The
// subclass stores the value; the sheet stores nothing itself.
class EditViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    // The field starts with the value; the label is the hint under it (none when empty). The
    // sheet's title is the window title.
    EditViewController(const QString& value, const QString& label, QWidget* parent = nullptr);
    // The text of several lines, empty at first; the placeholder shows while it is.
    explicit EditViewController(const QString& placeholder, QWidget* parent = nullptr);

    bool isTextView() const { return textView_ != nullptr; }
    QLineEdit* textField() const { return field_; }
    QPlainTextEdit* textView() const { return textView_; }
    // What the shown field holds.
    QString text() const;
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
    // A form sheet's width, and the height the form takes at it.
    std::optional<QSize> preferredContentSize(const QWidget* over) override;

protected:
    // Lets the subclass correct the text as it is typed.
    virtual void textDidChange() { }
    virtual bool canSave() const { return true; }
    virtual void save() { }
    bool event(QEvent* event) override;

private:
    // The title, separator and buttons around the given field.
    void layOut(QWidget* field);

    QLabel* title_;
    QLineEdit* field_;
    QPlainTextEdit* textView_ = nullptr;
    QLabel* hint_;
    pantry::BarButton* saveButton_;
};

} // namespace nimo

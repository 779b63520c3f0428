#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace nimo {

// A sheet that edits one text: a field with the value, a caption under it that cannot be
// changed, Cancel and Save. Save is enabled while the trimmed text is not empty and the value
// is valid; saving runs the save step, then closes the sheet.
class EditValueSheet : public QDialog {
    Q_OBJECT
public:
    EditValueSheet(const QString& title, const QString& value, const QString& label, QWidget* parent = nullptr);

    QString text() const;
    QString label() const;
    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }

    // The validity test beyond a non-blank text; every value by default.
    std::function<bool(const QString& text)> isValueValid;
    // Runs when the user saves, before the sheet closes.
    std::function<void(const QString& text)> saveValue;

    void validate();
    void trySave();

private:
    QLineEdit* field_;
    QLabel* caption_;
    QPushButton* save_;
};

} // namespace nimo

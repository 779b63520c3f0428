#include "app/library/EditViewController.h"

#include "app/shell/Localized.h"
#include "framework/ui/Button.h"
#include "framework/ui/Font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace nimo {

EditViewController::EditViewController(const QString& value, const QString& label, QWidget* parent)
    : pantry::ViewControllerBase(parent),
      title_(new QLabel(label.toUpper(), this)),
      field_(new QLineEdit(value, this)),
      saveButton_(pantry::BarButton::save(this))
{
    setWindowTitle(label);
    setMinimumWidth(420);
    title_->setFont(pantry::Font::preferredFont(pantry::TextStyle::footnote, pantry::FontWeight::semibold));
    field_->setPlaceholderText(localized::text(QStringLiteral(".Title")));
    field_->setClearButtonEnabled(true);
    saveButton_->setTitle(localized::text(QStringLiteral(".Save")));
    auto* cancel = pantry::BarButton::cancel(this);
    cancel->setTitle(localized::text(QStringLiteral(".Cancel")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(title_);
    layout->addWidget(field_);
    layout->addLayout(buttons);
    connect(field_, &QLineEdit::textEdited, this, [this] { validateSaveButton(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (saveButton_->isEnabled())
            saveAndClose();
    });
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { saveAndClose(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { dismiss(); });
    QTimer::singleShot(100, field_, [field = field_] { field->setFocus(); });
}

QString EditViewController::value() const
{
    return field_->text();
}

void EditViewController::validateSaveButton()
{
    textDidChange();
    saveButton_->setEnabled(!field_->text().trimmed().isEmpty() && canSave());
}

void EditViewController::saveAndClose()
{
    save();
    if (saveHandler)
        saveHandler();
    dismiss();
}

} // namespace nimo

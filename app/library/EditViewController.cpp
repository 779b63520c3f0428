#include "app/library/EditViewController.h"

#include "app/shell/Localized.h"
#include "framework/ui/Button.h"
#include "framework/ui/Font.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace nimo {

EditViewController::EditViewController(const QString& value, const QString& label, QWidget* parent)
    : pantry::ViewControllerBase(parent),
      title_(new QLabel(this)),
      field_(new QLineEdit(value, this)),
      hint_(new QLabel(label, this)),
      saveButton_(pantry::BarButton::save(this))
{
    // Narrow enough for a compact window.
    setMinimumWidth(320);
    hint_->setFont(pantry::Font::preferredFont(pantry::TextStyle::subheadline));
    hint_->setForegroundRole(QPalette::PlaceholderText);
    hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hint_->setVisible(!label.isEmpty());
    title_->setFont(pantry::Font::preferredFont(pantry::TextStyle::footnote, pantry::FontWeight::semibold));
    field_->setPlaceholderText(localized::text(QStringLiteral(".Title")));
    field_->setClearButtonEnabled(true);
    saveButton_->setTitle(localized::text(QStringLiteral(".Save")));
    auto* cancelButton = pantry::BarButton::cancel(this);
    cancelButton->setTitle(localized::text(QStringLiteral(".Cancel")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(title_);
    layout->addWidget(field_);
    layout->addWidget(hint_);
    layout->addLayout(buttons);
    // A taller sheet keeps its form at the top.
    layout->addStretch();
    connect(field_, &QLineEdit::textChanged, this, [this] { validateSaveButton(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { saveAndClose(); });
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { saveAndClose(); });
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    QTimer::singleShot(100, field_, [field = field_] { field->setFocus(); });
    validateSaveButton();
}

void EditViewController::cancel()
{
    dismiss();
    // A sheet shown over a window that is no screen of ours closes by itself.
    if (auto* sheet = qobject_cast<QDialog*>(window()))
        sheet->close();
}

bool EditViewController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange)
        title_->setText(windowTitle().toUpper());
    return pantry::ViewControllerBase::event(event);
}

QString EditViewController::label() const
{
    return hint_->text();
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
    validateSaveButton();
    if (!saveButton_->isEnabled())
        return;
    save();
    if (saveHandler)
        saveHandler();
    cancel();
}

} // namespace nimo

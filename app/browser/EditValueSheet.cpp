/*
 * Both the typed text and the Save button go through validate, which sets the button's state;
 * trySave then reads that state to decide whether to run saveValue and close.
 */
#include "app/browser/EditValueSheet.h"

#include "app/shell/Localized.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimo {

EditValueSheet::EditValueSheet(const QString& title, const QString& value, const QString& label, QWidget* parent)
    : QDialog(parent), field_(new QLineEdit(value, this)), caption_(new QLabel(label, this))
{
    setWindowTitle(title);
    setModal(true);
    caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    caption_->setWordWrap(false);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(localized::text(QStringLiteral(".Cancel")), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(localized::text(QStringLiteral(".Save")), QDialogButtonBox::AcceptRole);
    save_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditValueSheet::trySave);
    connect(field_, &QLineEdit::textChanged, this, &EditValueSheet::validate);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(field_);
    layout->addWidget(caption_);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    // isValueValid can be assigned only after construction, so a second check is queued for the
    // event loop; the direct call below covers the state until then.
    QMetaObject::invokeMethod(this, &EditValueSheet::validate, Qt::QueuedConnection);
    validate();
}

QString EditValueSheet::text() const
{
    return field_->text();
}

QString EditValueSheet::label() const
{
    return caption_->text();
}

void EditValueSheet::validate()
{
    const QString value = text();
    // Trimming serves the blank test alone; isValueValid and saveValue get the text as typed.
    save_->setEnabled(!value.trimmed().isEmpty() && (!isValueValid || isValueValid(value)));
}

void EditValueSheet::trySave()
{
    // The answer of isValueValid may have changed since the last keystroke, so it is asked again
    // before saving.
    validate();
    if (!save_->isEnabled())
        return;
    if (saveValue)
        saveValue(text());
    accept();
}

} // namespace nimo

#include "app/planning/CreateNotesController.h"

#include "app/planning/Sheets.h"
#include "framework/services/Planning.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Button.h"
#include "framework/ui/Localized.h"

#include <QVBoxLayout>

namespace nimo {

CreateNotesController::CreateNotesController(const QDateTime& date, const QString& title, QWidget* parent)
    : ViewControllerBase(parent), date_(date), textView_(new pantry::TextView(this))
{
    textView_->setPlaceholder(pantry::localized::text(QStringLiteral("recipe.Notes")) +
                              pantry::localized::text(QStringLiteral("...")));
    setWindowTitle(title);
}

void CreateNotesController::viewDidLoad()
{
    ViewControllerBase::viewDidLoad();
    textView_->setEditable(true);
    textView_->setSelectable(true);
    textView_->setMarkdownEnabled(false);
    textView_->setShowsParagraphNumbers(false);
    textView_->setStyleSheet(QStringLiteral("background: transparent"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(textView_);
    layout->addStretch(1);
    QPointer<CreateNotesController> guard(this);
    auto* cancel = pantry::BarButtonItem::make(
        pantry::localized::Cancel(), pantry::BarButtonItem::ButtonType::cancel,
        [guard] {
            if (guard)
                dismissSheet(guard);
        },
        this);
    save_ = pantry::BarButtonItem::make(
        pantry::localized::Save(), pantry::BarButtonItem::ButtonType::save,
        [guard] {
            if (guard)
                guard->saveAndClose();
        },
        this);
    save_->setEnabled(false);
    navigationItem().leadingItems = {cancel};
    navigationItem().trailingItems = {save_};
    textView_->delegate = this;
    textView_->becomeFirstResponder();
}

void CreateNotesController::textViewDidChange(pantry::TextViewBase*)
{
    save_->setEnabled(!textView_->string().trimmed().isEmpty());
}

void CreateNotesController::commitEdit()
{
    const QString text = textView_->string().trimmed();
    if (!text.isEmpty())
        pantry::Planning::shared().createNote(text, date_);
}

void CreateNotesController::saveAndClose()
{
    commitEdit();
    dismissSheet(this);
}

} // namespace nimo

#include "app/planning/CreateNotesController.h"

#include "framework/services/Planning.h"
#include "framework/ui/Localized.h"

#include <QPlainTextEdit>

namespace nimo {

CreateNotesController::CreateNotesController(const QDateTime& date, const QString& title, QWidget* parent)
    : EditViewController(pantry::localized::text(QStringLiteral("recipe.Notes")) +
                             pantry::localized::text(QStringLiteral("...")),
                         parent),
      date_(date)
{
    setWindowTitle(title);
    textView()->setStyleSheet(QStringLiteral("background: transparent"));
}

void CreateNotesController::save()
{
    const QString text = textView()->toPlainText().trimmed();
    if (!text.isEmpty())
        pantry::Planning::shared().createNote(text, date_);
}

} // namespace nimo

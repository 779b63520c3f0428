/*
 * Edits the title of a feed object in place and saves the context, with a handler call before the
 * change and one after the save.
 */
#include "app/browser/EditFeedController.h"

#include "app/shell/Localized.h"
#include "app/shell/SaveReporting.h"
#include "app/store/FeedObjects.h"

#include <QLineEdit>

namespace nimo {

EditFeedController::EditFeedController(std::shared_ptr<FeedObject> existing, QWidget* parent)
    : EditViewController(existing->string(QStringLiteral("title")).value_or(QString()),
                         existing->string(QStringLiteral("url")).value_or(QString()), parent),
      existing_(std::move(existing))
{
    setObjectName(QStringLiteral("EditFeedController"));
    setWindowTitle(localized::text(QStringLiteral("feeds.Edit")));
    // A virtual call made in the base constructor would not reach this class's canSave, so the
    // button is checked once more here.
    validateSaveButton();
}

bool EditFeedController::canSave() const
{
    return existing_->string(QStringLiteral("title")) != value();
}

void EditFeedController::save()
{
    const QString title = value().trimmed();
    // A blank title changes nothing and runs neither handler.
    if (title.isEmpty())
        return;
    if (willSaveHandler)
        willSaveHandler();
    existing_->setString(QStringLiteral("title"), title);
    saveViewContextReporting(this);
    if (didSaveHandler)
        didSaveHandler();
}

} // namespace nimo

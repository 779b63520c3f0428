#include "app/browser/EditFeedController.h"

#include "app/shell/Localized.h"
#include "app/store/FeedObjects.h"
#include "app/store/Store.h"

namespace nimo {

EditFeedController::EditFeedController(std::shared_ptr<FeedObject> existing, QWidget* parent)
    : EditValueSheet(localized::text(QStringLiteral("feeds.Edit")),
                     existing->string(QStringLiteral("title")).value_or(QString()),
                     existing->string(QStringLiteral("url")).value_or(QString()), parent),
      existing_(std::move(existing))
{
    setObjectName(QStringLiteral("EditFeedController"));
    isValueValid = [this](const QString& text) { return existing_->string(QStringLiteral("title")) != text; };
    saveValue = [this](const QString& text) {
        const QString title = text.trimmed();
        if (title.isEmpty())
            return;
        if (willSaveHandler)
            willSaveHandler();
        existing_->setString(QStringLiteral("title"), title);
        Store::shared().saveViewContext();
        if (didSaveHandler)
            didSaveHandler();
    };
    validate();
}

} // namespace nimo

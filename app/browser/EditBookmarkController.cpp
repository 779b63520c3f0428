/*
 * Hands the edited title, with the address and the new-or-existing flag fixed at construction, to
 * Sites, which does the storing.
 */
#include "app/browser/EditBookmarkController.h"

#include "app/browser/Sites.h"
#include "app/shell/Localized.h"

namespace nimo {

EditBookmarkController::EditBookmarkController(const QString& url, const QString& title, bool existing, QWidget* parent)
    : EditViewController(title, url, parent), url_(url), existing_(existing)
{
    setObjectName(QStringLiteral("EditBookmarkController"));
    // The flag picks the wording here and is passed on in save().
    setWindowTitle(
        localized::text(existing ? QStringLiteral("browser.EditBookmark") : QStringLiteral("browser.AddBookmark")));
}

void EditBookmarkController::save()
{
    Sites::saveBookmark(url_, value(), existing_);
}

} // namespace nimo

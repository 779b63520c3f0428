/*
 * Turns a URL into navigation: the two exact section links switch sections through the editing
 * guard, settings links open the settings, and links to single meals or recipes are handed to
 * their section.
 */
#include "app/shell/URLHandler.h"

#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/RootViewController.h"
#include "framework/services/AppLinks.h"

#include <QUrl>

namespace nimo {

namespace {

// A settings page by its name ("nimo://preferences/calendars"); the settings open on their
// index for a name they do not know.
const QString preferencesPrefix = QStringLiteral("nimo://preferences");

} // namespace

URLHandler& URLHandler::shared()
{
    static URLHandler handler;
    return handler;
}

void URLHandler::handle(const QUrl& url)
{
    const QString link = url.toString();
    if (link == u"nimo://calendar") {
        Content* calendar = &Content::calendar();
        CancelEditingGuard::run(RootViewController::shared(), [calendar] { calendar->makeCurrent(); });
    } else if (link == u"nimo://groceries") {
        Content* shopping = &Content::shopping();
        CancelEditingGuard::run(RootViewController::shared(), [shopping] { shopping->makeCurrent(); });
    } else if (link.startsWith(preferencesPrefix)) {
        // The whole link is passed on, since it names the page; the prefix also matches a link
        // without one.
        presentPreferences(link);
        return;
    }
    // The calendar test comes first, so a link matching both would go to the meal plan.
    if (pantry::URL::isCalendarURL(link))
        Content::calendar().openLink(url);
    else if (pantry::URL::isRecipeURL(link))
        Content::recipes().openLink(url);
}

} // namespace nimo

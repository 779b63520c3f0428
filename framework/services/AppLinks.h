#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace platform {
class Event;
}

namespace pantry {

// The system's links to its own objects: "nimo://recipe/" + recipe id, "nimo://calendar/"
// + event id + "/" + recipe id, and "recipe:" + base64 of a title. Every test compares the
// link's text exactly, scheme included ("NIMO://" is not a link of ours); nothing is
// percent-decoded. The readers take the link as text because a parsed URL no longer
// remembers how its scheme was written.
namespace URL {

// Settable; read by every operation when it runs. Set them on the main queue only.
QString& recipePrefix();
QString& calendarPrefix();

std::optional<QUrl> url(const QString& recipeId);
// None while the event has no identifier (before its first save).
std::optional<QUrl> url(const QString& recipeId, const platform::Event& event);

bool isRecipeURL(const QString& link);
bool isCalendarURL(const QString& link);
std::optional<QString> recipeId(const QString& link);
std::optional<QString> eventId(const QString& link);
// Puts the link's text on the clipboard.
void writeToPastebaord(const QUrl& url);

} // namespace URL

// Hooks through which the store answers the framework without the framework knowing it.
struct Storables {
    // The id of the recipe with this exact title; none until the store installs its own.
    static std::function<std::optional<QString>(const QString& title)>& recipeIdFromTitle();
};

} // namespace pantry

/*
 * Turns the participants of a cloud share into an ownership answer and a few localized lines of
 * text. Both functions read the record passed in and keep nothing, so the result is as current as
 * that record.
 */
#include "app/preferences/SharingSummary.h"

#include "app/preferences/PrefsRows.h"

#include <QLocale>

namespace nimo::SharingSummary {

using namespace PrefsRows;

namespace {

// The pointer leads into the share's own participant list and is valid only as long as that list
// is unchanged.
const platform::CloudParticipant* owner(const platform::CloudRecord& share)
{
    for (const auto& participant : share.participants)
        if (participant.role == platform::CloudParticipant::Role::Owner)
            return &participant;
    return nullptr;
}

} // namespace

bool isOwnedByCurrentUser(const platform::CloudRecord& share)
{
    const auto* own = owner(share);
    const auto* current = share.currentUserParticipant();
    if (!own && !current)
        return true;
    // With just one of the two known the answer is false; with both known the user names decide.
    return own && current && own->userName == current->userName;
}

QStringList lines(const platform::CloudRecord& share)
{
    QStringList names;
    int unnamed = 0;
    int invited = 0;
    for (const auto& participant : share.participants) {
        if (participant.role == platform::CloudParticipant::Role::Owner)
            continue;
        // Someone who has not accepted is only counted, even if the name is known.
        if (!participant.accepted)
            ++invited;
        else if (participant.userName.trimmed().isEmpty())
            ++unnamed;
        else
            names.append(participant.userName);
    }
    const QLocale locale;
    QStringList result;
    if (!names.isEmpty() || unnamed > 0) {
        QString people = text(QStringLiteral("prefs.sharing.People")) + QStringLiteral(": ");
        if (names.isEmpty()) {
            people += locale.toString(unnamed);
        } else {
            // Ann, Bob and two unnamed people give "Ann, Bob", a space and the plural text with %d
            // replaced by 2. Two unnamed people alone give just the number.
            people += names.join(QStringLiteral(", "));
            if (unnamed == 1)
                people += QLatin1Char(' ') + text(QStringLiteral("prefs.sharing.OtherPerson"));
            else if (unnamed > 1)
                people += QLatin1Char(' ') + text(QStringLiteral("prefs.sharing.OtherPoeple"))
                                                 .replace(QStringLiteral("%d"), locale.toString(unnamed));
        }
        result.append(people);
    }
    if (invited > 0)
        result.append(text(QStringLiteral("prefs.sharing.Invited")) + QStringLiteral(": ") + locale.toString(invited));
    return result;
}

} // namespace nimo::SharingSummary

#pragma once

#include "platform/cloud/CloudTypes.h"

#include <QStringList>

namespace nimo::SharingSummary {

// Whether the signed-in user owns the share; true too when neither the owner nor the user is
// known.
bool isOwnedByCurrentUser(const platform::CloudRecord& share);

// Who takes part, as the owner sees it: a line naming the people who accepted (with the count
// of those without a name), and a line with the count of open invitations. The owner is not
// counted among the people.
QStringList lines(const platform::CloudRecord& share);

} // namespace nimo::SharingSummary

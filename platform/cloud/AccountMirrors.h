#pragma once

#include "platform/result/Result.h"

#include <QString>

namespace platform {

// One mirror of a store per account on a device, so that two accounts' collections never
// mix: the store file at a mirrored store's path holds the mirror of the account it was
// bound to (in its own bookkeeping), and the mirrors of other accounts wait in a folder of
// their own beside it ("Accounts/<digest of the account>/", under the same file names) until
// their account signs in again. A file no account was bound to yet becomes the mirror of the
// first account that signs in with it.
namespace AccountMirrors {

// The bookkeeping key under which a store file names its account.
extern const QString accountKey;

// The account the store file at a path is bound to; empty for a new file or an unbound one.
QString boundAccount(const QString& path);

// Makes the file at `path` the mirror of `account`: puts the mirror there aside when it is
// bound to another account, and brings the account's own mirror back when it has one (else
// the store starts empty). Call it while the store is not open. Fails, moving nothing more,
// when a file cannot be moved.
Result<void> bringIn(const QString& path, const QString& account);

// Where the mirror of an account waits while another account uses the device.
QString asideFolder(const QString& path, const QString& account);

} // namespace AccountMirrors

} // namespace platform

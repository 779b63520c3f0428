#pragma once

#include "platform/result/Result.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

namespace platform {

// Where account passwords live: the desktop keyring for the user, memory for tests. A password
// is never written anywhere else.
class PasswordSource {
public:
    // The code of the error when nothing is stored for the account.
    static constexpr int notFound = 1;
    // The code of the error when the user dismissed the keyring's password prompt.
    static constexpr int cancelled = 2;
    // How long the keyring may keep its caller waiting while it asks nobody.
    static constexpr int answerPatienceSeconds = 15;

    virtual ~PasswordSource() = default;
    virtual Result<QString> password(const QString& service, const QString& account) = 0;
    virtual Result<void> setPassword(const QString& service, const QString& account, const QString& password) = 0;
    virtual Result<void> removePassword(const QString& service, const QString& account) = 0;

    // The desktop keyring (Secret Service or KWallet), through QtKeychain, on a thread of its
    // own: callable from any thread. Blocks its caller until the keyring answers, which takes as
    // long as the user takes over its password prompt: call it off the main thread.
    static std::shared_ptr<PasswordSource> keyring();
};

class MemoryPasswords final : public PasswordSource {
public:
    Result<QString> password(const QString& service, const QString& account) override;
    Result<void> setPassword(const QString& service, const QString& account, const QString& password) override;
    Result<void> removePassword(const QString& service, const QString& account) override;

private:
    QMutex mutex_;
    QHash<QString, QString> passwords_;
};

} // namespace platform

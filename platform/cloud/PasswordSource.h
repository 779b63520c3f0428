#pragma once

#include "platform/result/Result.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

namespace platform {

// Where the passwords of accounts live: the desktop's keyring, never a settings file or a
// log. Tests use the in-memory one.
class PasswordSource {
public:
    virtual ~PasswordSource() = default;
    // Blocks the calling thread (never the main one) until the keyring answers.
    virtual Result<QString> password(const QString& key) = 0;
    virtual Result<void> setPassword(const QString& key, const QString& password) = 0;
    virtual Result<void> removePassword(const QString& key) = 0;

    static std::shared_ptr<PasswordSource> keyring();
};

class MemoryPasswords : public PasswordSource {
public:
    Result<QString> password(const QString& key) override;
    Result<void> setPassword(const QString& key, const QString& password) override;
    Result<void> removePassword(const QString& key) override;

private:
    std::mutex mutex_;
    QHash<QString, QString> passwords_;
};

} // namespace platform

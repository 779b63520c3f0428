#include "platform/cloud/PasswordSource.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

const QString service = QStringLiteral("Nimo sync");
constexpr int kKeyringTimeoutMs = 15000;

// The desktop's keyring through its D-Bus service; each call waits in a local event loop.
class KeyringPasswords : public PasswordSource {
public:
    Result<QString> password(const QString& key) override
    {
        QKeychain::ReadPasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        if (auto failed = run(job))
            return *failed;
        return job.textData();
    }

    Result<void> setPassword(const QString& key, const QString& password) override
    {
        QKeychain::WritePasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(password);
        if (auto failed = run(job))
            return *failed;
        return {};
    }

    Result<void> removePassword(const QString& key) override
    {
        QKeychain::DeletePasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        if (auto failed = run(job); failed && job.error() != QKeychain::EntryNotFound)
            return *failed;
        return {};
    }

private:
    static std::optional<Error> run(QKeychain::Job& job)
    {
        QEventLoop loop;
        bool finished = false;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
        job.start();
        if (!finished)
            loop.exec();
        if (!finished)
            return Error{QStringLiteral("The keyring did not answer"), 0};
        if (job.error() != QKeychain::NoError)
            return Error{QStringLiteral("The keyring refused: %1").arg(job.errorString()), int(job.error())};
        return std::nullopt;
    }
};

} // namespace

std::shared_ptr<PasswordSource> PasswordSource::keyring()
{
    static auto source = std::make_shared<KeyringPasswords>();
    return source;
}

Result<QString> MemoryPasswords::password(const QString& key)
{
    std::lock_guard lock(mutex_);
    if (!passwords_.contains(key))
        return Error{QStringLiteral("No password is stored for %1").arg(key), 0};
    return passwords_.value(key);
}

Result<void> MemoryPasswords::setPassword(const QString& key, const QString& password)
{
    std::lock_guard lock(mutex_);
    passwords_.insert(key, password);
    return {};
}

Result<void> MemoryPasswords::removePassword(const QString& key)
{
    std::lock_guard lock(mutex_);
    passwords_.remove(key);
    return {};
}

} // namespace platform

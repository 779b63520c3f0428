#include "platform/keyring/PasswordSource.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

QString keyOf(const QString& service, const QString& account)
{
    return service + QChar(0) + account;
}

// A keyring that never answers must not hang the account's thread.
constexpr int kKeyringTimeoutMs = 15000;

// Runs a keychain job to its end, or until the keyring has kept us waiting too long.
bool run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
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
    return finished;
}

Result<void> outcome(const QKeychain::Job& job, bool finished)
{
    if (!finished)
        return Error{QStringLiteral("The keyring did not answer in time"), 0};
    if (job.error() == QKeychain::NoError)
        return {};
    return Error{QStringLiteral("The keyring did not answer: ") + job.errorString(),
                 job.error() == QKeychain::EntryNotFound ? PasswordSource::notFound : 0};
}

class KeyringPasswords final : public PasswordSource {
public:
    Result<QString> password(const QString& service, const QString& account) override
    {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(account);
        const bool finished = run(job);
        if (auto result = outcome(job, finished); !result)
            return result.error();
        return job.textData();
    }

    Result<void> setPassword(const QString& service, const QString& account, const QString& password) override
    {
        QKeychain::WritePasswordJob job(service);
        job.setKey(account);
        job.setTextData(password);
        const bool finished = run(job);
        return outcome(job, finished);
    }

    Result<void> removePassword(const QString& service, const QString& account) override
    {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
        const bool finished = run(job);
        return outcome(job, finished);
    }
};

} // namespace

std::shared_ptr<PasswordSource> PasswordSource::keyring()
{
    static const auto keyring = std::make_shared<KeyringPasswords>();
    return keyring;
}

Result<QString> MemoryPasswords::password(const QString& service, const QString& account)
{
    QMutexLocker lock(&mutex_);
    const auto found = passwords_.constFind(keyOf(service, account));
    if (found == passwords_.cend())
        return Error{QStringLiteral("No password is stored for ") + account, notFound};
    return *found;
}

Result<void> MemoryPasswords::setPassword(const QString& service, const QString& account, const QString& password)
{
    QMutexLocker lock(&mutex_);
    passwords_.insert(keyOf(service, account), password);
    return {};
}

Result<void> MemoryPasswords::removePassword(const QString& service, const QString& account)
{
    QMutexLocker lock(&mutex_);
    passwords_.remove(keyOf(service, account));
    return {};
}

} // namespace platform

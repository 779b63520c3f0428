#include "platform/keyring/PasswordSource.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

QString keyOf(const QString& service, const QString& account)
{
    return service + QChar(0) + account;
}

// Runs a keychain job to its end.
void run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

Result<void> outcome(const QKeychain::Job& job)
{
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
        run(job);
        if (auto result = outcome(job); !result)
            return result.error();
        return job.textData();
    }

    Result<void> setPassword(const QString& service, const QString& account, const QString& password) override
    {
        QKeychain::WritePasswordJob job(service);
        job.setKey(account);
        job.setTextData(password);
        run(job);
        return outcome(job);
    }

    Result<void> removePassword(const QString& service, const QString& account) override
    {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
        run(job);
        return outcome(job);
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

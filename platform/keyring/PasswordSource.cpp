#include "platform/keyring/PasswordSource.h"

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

QString keyOf(const QString& service, const QString& account)
{
    return service + QChar(0) + account;
}

// A keyring that never answers must not hang the account's thread.
constexpr auto kKeyringTimeout = std::chrono::seconds(15);

// What a keychain job ended with, handed from the keyring's thread to the caller.
struct Answer {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString message;
    QString text;
};

// QtKeychain's jobs belong to the thread that starts them, and what they share between them
// is not guarded: with callers on several threads, answers went to the wrong thread and never
// came. So every job runs on one thread that owns the keyring, and callers wait for it.
class KeyringPasswords final : public PasswordSource {
public:
    KeyringPasswords()
    {
        thread_.setObjectName(QStringLiteral("keyring"));
        thread_.start();
        owner_.moveToThread(&thread_);
    }

    ~KeyringPasswords() override
    {
        thread_.quit();
        thread_.wait();
    }

    Result<QString> password(const QString& service, const QString& account) override
    {
        std::shared_ptr<Answer> answer = run([service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        });
        if (auto result = outcome(*answer); !result)
            return result.error();
        return answer->text;
    }

    Result<void> setPassword(const QString& service, const QString& account, const QString& password) override
    {
        return outcome(*run([service, account, password] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setTextData(password);
            return job;
        }));
    }

    Result<void> removePassword(const QString& service, const QString& account) override
    {
        return outcome(*run([service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        }));
    }

private:
    // Starts the job on the keyring's thread and waits for its end, or until the keyring has
    // kept us waiting too long (the answer, when it comes, goes nowhere then).
    std::shared_ptr<Answer> run(std::function<QKeychain::Job*()> make)
    {
        auto answer = std::make_shared<Answer>();
        QMetaObject::invokeMethod(&owner_, [make = std::move(make), answer] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, job, [answer](QKeychain::Job* ended) {
                std::lock_guard lock(answer->mutex);
                answer->error = ended->error();
                answer->message = ended->errorString();
                if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(ended))
                    answer->text = read->textData();
                answer->finished = true;
                answer->ended.notify_all();
            });
            job->start();
        });
        std::unique_lock lock(answer->mutex);
        answer->ended.wait_for(lock, kKeyringTimeout, [&] { return answer->finished; });
        return answer;
    }

    static Result<void> outcome(Answer& answer)
    {
        std::lock_guard lock(answer.mutex);
        if (!answer.finished)
            return Error{QStringLiteral("The keyring did not answer in time"), 0};
        if (answer.error == QKeychain::NoError)
            return {};
        return Error{QStringLiteral("The keyring did not answer: ") + answer.message,
                     answer.error == QKeychain::EntryNotFound ? PasswordSource::notFound : 0};
    }

    QThread thread_;
    QObject owner_;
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

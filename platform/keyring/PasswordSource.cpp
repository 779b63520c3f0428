#include "platform/keyring/PasswordSource.h"

#include "platform/bundle/Bundle.h"
#include "platform/keyring/SecretPrompts.h"

#include <QThread>
#include <algorithm>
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

// A keyring that asks nobody and never answers must not hang the account's thread; one that
// asks the user for its password has answered, and the user takes their time.
constexpr auto answerPatience = std::chrono::seconds(PasswordSource::answerPatienceSeconds);
constexpr auto promptPatience = std::chrono::minutes(10);

// What a keychain job ended with, handed from the keyring's thread to the caller.
struct Answer {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString message;
    QString text;
    // A prompt of the keyring was dismissed while the job ran.
    bool dismissed = false;
};

// The keyring's prompts, and the callers waiting for their jobs, under one lock: a prompt
// cannot be told apart by job, so every waiting caller hears of each.
struct Waiting {
    std::mutex mutex;
    std::condition_variable changed;
    int promptsShowing = 0;
    quint64 dismissals = 0;
    quint64 events = 0;
};

QString cancelledText()
{
    return Bundle::main().localizedString(QStringLiteral("keyring.Cancelled"),
                                          QStringLiteral("The keyring's password prompt was cancelled."));
}

// QtKeychain's jobs belong to the thread that starts them, and what they share between them
// is not guarded: with callers on several threads, answers went to the wrong thread and never
// came. So every job runs on one thread that owns the keyring, and callers wait for it.
class KeyringPasswords final : public PasswordSource {
public:
    KeyringPasswords()
        : waiting_(std::make_shared<Waiting>()), prompts_([waiting = waiting_](SecretPrompts::Event event) {
              std::lock_guard lock(waiting->mutex);
              if (event == SecretPrompts::Event::shown) {
                  ++waiting->promptsShowing;
              } else {
                  waiting->promptsShowing = std::max(0, waiting->promptsShowing - 1);
                  if (event == SecretPrompts::Event::dismissed)
                      ++waiting->dismissals;
              }
              ++waiting->events;
              waiting->changed.notify_all();
          })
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
        return outcome(*run([service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        }));
    }

    Result<void> setPassword(const QString& service, const QString& account, const QString& password) override
    {
        return done(outcome(*run([service, account, password] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setTextData(password);
            return job;
        })));
    }

    Result<void> removePassword(const QString& service, const QString& account) override
    {
        return done(outcome(*run([service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        })));
    }

private:
    // Starts the job on the keyring's thread and waits for its end, or until the keyring has
    // kept us waiting too long with nothing happening (the answer, when it comes, goes nowhere
    // then).
    std::shared_ptr<Answer> run(std::function<QKeychain::Job*()> make)
    {
        auto answer = std::make_shared<Answer>();
        std::unique_lock lock(waiting_->mutex);
        const quint64 dismissalsBefore = waiting_->dismissals;
        lock.unlock();
        QMetaObject::invokeMethod(&owner_, [this, make = std::move(make), answer, waiting = waiting_] {
            prompts_.watch();
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, job, [answer, waiting](QKeychain::Job* ended) {
                std::lock_guard lock(waiting->mutex);
                answer->error = ended->error();
                answer->message = ended->errorString();
                if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(ended))
                    answer->text = read->textData();
                answer->finished = true;
                waiting->changed.notify_all();
            });
            job->start();
        });
        lock.lock();
        while (!answer->finished) {
            const quint64 events = waiting_->events;
            const auto patience = waiting_->promptsShowing > 0 ? promptPatience : answerPatience;
            if (!waiting_->changed.wait_for(lock, patience,
                                            [&] { return answer->finished || waiting_->events != events; }))
                break;
        }
        answer->dismissed = waiting_->dismissals != dismissalsBefore;
        return answer;
    }

    Result<QString> outcome(const Answer& answer)
    {
        std::lock_guard lock(waiting_->mutex);
        // The keyring library makes a dismissed prompt into whatever failure follows from it (a
        // keyring still locked, one never made, no password found), or into no answer at all.
        if (answer.dismissed && !(answer.finished && answer.error == QKeychain::NoError))
            return Error{cancelledText(), PasswordSource::cancelled};
        if (!answer.finished)
            return Error{QStringLiteral("The keyring did not answer in time"), 0};
        if (answer.error == QKeychain::NoError)
            return answer.text;
        return Error{QStringLiteral("The keyring did not answer: ") + answer.message,
                     answer.error == QKeychain::EntryNotFound ? PasswordSource::notFound : 0};
    }

    static Result<void> done(const Result<QString>& outcome)
    {
        if (!outcome)
            return outcome.error();
        return {};
    }

    std::shared_ptr<Waiting> waiting_;
    SecretPrompts prompts_;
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

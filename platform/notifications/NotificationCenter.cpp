/*
 * Delivers named notifications to the observers registered for them. Adding an observer puts a
 * shared entry in the centre's list and returns a token, and the token takes the entry out again
 * when it is reset, assigned over or destroyed. Posting copies the matching entries under the
 * list's mutex and runs their blocks after letting it go, so a block may itself add, remove or
 * post.
 */
#include "platform/notifications/NotificationCenter.h"

#include <QMutex>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

struct NotificationCenter::Token::Entry {
    QString name;
    const void* object;
    Block block;
    std::atomic<bool> alive{true};
    // Held while the block runs, so that removal from another thread waits for a delivery
    // under way; recursive, so a block may remove its own observer.
    std::recursive_mutex delivering;
};

struct NotificationCenter::State {
    QMutex mutex;
    std::vector<std::shared_ptr<Token::Entry>> entries;
};

NotificationCenter::Token::Token(NotificationCenter* center, std::shared_ptr<Entry> entry)
    : center_(center), entry_(std::move(entry))
{
}

// The observer held so far is removed before the other token's is taken over.
NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        reset();
        center_ = other.center_;
        entry_ = std::move(other.entry_);
        other.center_ = nullptr;
    }
    return *this;
}

NotificationCenter::Token::~Token()
{
    reset();
}

void NotificationCenter::Token::reset()
{
    if (entry_ && center_)
        center_->remove(entry_);
    entry_.reset();
    center_ = nullptr;
}

NotificationCenter::NotificationCenter() : state_(std::make_unique<State>())
{
}

// Tokens point back to their centre without owning it, so a centre must outlive the tokens that
// still hold an observer.
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::default_()
{
    // Never destroyed: tokens held by other statics may outlive any ordering we could pick.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* object, Block block)
{
    auto entry = std::make_shared<Token::Entry>();
    entry->name = name;
    entry->object = object;
    entry->block = std::move(block);
    QMutexLocker lock(&state_->mutex);
    state_->entries.push_back(entry);
    return Token(this, std::move(entry));
}

// The flag goes down first, so a post that has already copied this entry skips it. Taking the
// entry's mutex last waits for a block running on another thread; once this returns, what the
// block uses can be destroyed. The caller must therefore hold no lock which that block may be
// waiting for.
void NotificationCenter::remove(const std::shared_ptr<Token::Entry>& entry)
{
    entry->alive = false;
    {
        QMutexLocker lock(&state_->mutex);
        auto& entries = state_->entries;
        entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    }
    std::lock_guard wait(entry->delivering);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    std::vector<std::shared_ptr<Token::Entry>> matching;
    {
        QMutexLocker lock(&state_->mutex);
        for (const auto& entry : state_->entries) {
            if ((entry->name.isEmpty() || entry->name == name) && (!entry->object || entry->object == object))
                matching.push_back(entry);
        }
    }
    const Notification notification{name, object, userInfo};
    for (const auto& entry : matching) {
        std::lock_guard delivery(entry->delivering);
        // Checked under the entry's mutex, as the observer may have been removed since the list
        // was copied.
        if (entry->alive)
            entry->block(notification);
    }
}

} // namespace platform

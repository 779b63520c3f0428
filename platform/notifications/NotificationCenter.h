#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace platform {

struct Notification {
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
};

// In-process notification centre. Observers run synchronously on the posting thread.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    // Keeps an observer registered while it lives: an owner holds its tokens, so its
    // observers go with it. An observer removed while a post is under way is not called.
    class Token {
    public:
        Token() = default;
        Token(Token&&) noexcept = default;
        Token& operator=(Token&&) noexcept;
        ~Token();
        void reset();
        explicit operator bool() const { return bool(entry_); }

    private:
        friend class NotificationCenter;
        struct Entry;
        Token(NotificationCenter* center, std::shared_ptr<Entry> entry);
        NotificationCenter* center_ = nullptr;
        std::shared_ptr<Entry> entry_;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& default_();

    // An empty name observes every name; a null object observes every sender.
    [[nodiscard]] Token addObserver(const QString& name, const void* object, Block block);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

private:
    void remove(const std::shared_ptr<Token::Entry>& entry);
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform

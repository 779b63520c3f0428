#pragma once

#include <QHash>
#include <QMutex>
#include <optional>

namespace pantry {

// A keyed memory cache that any thread may read and write. Like a platform cache it may
// drop any entry at any time: past its count limit it makes room by evicting an entry, so
// a cache of computed values never grows without bound.
template<class Key, class Value> class Cache {
public:
    static constexpr qsizetype defaultCountLimit = 10000;

    explicit Cache(qsizetype countLimit = defaultCountLimit) : countLimit_(countLimit > 0 ? countLimit : 1) { }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    std::optional<Value> operator[](const Key& key) const { return value(key); }

    // Stores the value, or removes the entry when there is none.
    void set(const Key& key, std::optional<Value> newValue)
    {
        if (newValue)
            insert(key, std::move(*newValue));
        else
            remove(key);
    }

    void insert(const Key& key, Value newValue)
    {
        QMutexLocker lock(&mutex_);
        if (entries_.size() >= countLimit_ && !entries_.contains(key))
            entries_.erase(entries_.begin());
        entries_.insert(key, std::move(newValue));
    }

    std::optional<Value> value(const Key& key) const
    {
        QMutexLocker lock(&mutex_);
        const auto found = entries_.constFind(key);
        if (found == entries_.constEnd())
            return std::nullopt;
        return *found;
    }

    void remove(const Key& key)
    {
        QMutexLocker lock(&mutex_);
        entries_.remove(key);
    }

    void removeAll()
    {
        QMutexLocker lock(&mutex_);
        entries_.clear();
    }

    qsizetype countLimit() const { return countLimit_; }

private:
    mutable QMutex mutex_;
    QHash<Key, Value> entries_;
    const qsizetype countLimit_;
};

} // namespace pantry

#pragma once

#include <QString>

namespace nimo::test {

// Makes a store file refuse every change while it lives, as a full disk would: each insert,
// update or delete the store tries fails inside the database with an error, and what the file
// held stays as it was. Running as root, a read-only folder would not stop the writes.
class RefusedWrites {
public:
    explicit RefusedWrites(const QString& storeFile);
    ~RefusedWrites();
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;

    // False when the file could not be set up to refuse (the test must not go on).
    bool active() const { return active_; }

private:
    bool run(const QString& sql) const;

    QString file_;
    bool active_ = false;
};

} // namespace nimo::test

#pragma once

#include <QString>

struct sqlite3;

namespace nimo::test {

// Another program's hold on a store file while it lives: a connection in exclusive locking mode
// that has written, as a program does that keeps the file to itself. Readers of the file are
// refused as busy until it goes.
class HeldFile {
public:
    explicit HeldFile(const QString& storeFile);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // False when the hold could not be taken (the test must not go on).
    bool held() const { return held_; }
    void release();

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

} // namespace nimo::test

#include "tests/support/HeldFile.h"

#include <sqlite3.h>

namespace nimo::test {

HeldFile::HeldFile(const QString& storeFile)
{
    if (sqlite3_open_v2(storeFile.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return;
    // Connections this process closed a moment ago may still be finishing.
    sqlite3_busy_timeout(db_, 5000);
    held_ = sqlite3_exec(db_,
                         "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                         "UPDATE Z_META SET value = value WHERE key = 'uuid'; COMMIT;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
}

HeldFile::~HeldFile()
{
    release();
}

void HeldFile::release()
{
    sqlite3_close_v2(db_);
    db_ = nullptr;
    held_ = false;
}

} // namespace nimo::test

// A store's log after a save that failed: what that save wrote is cut off, and every save
// committed before and after it stays.
#include "platform/objects/WriteAheadLog.h"

#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

using nimo::test::TempFolder;

namespace {

class Connection {
public:
    explicit Connection(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db_); }
    ~Connection() { sqlite3_close(db_); }
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    qint64 rows()
    {
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db_, "SELECT count(*) FROM saved", -1, &count, nullptr);
        const qint64 rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
        sqlite3_finalize(count);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

qint64 logSize(const QString& path)
{
    return QFileInfo(path + QStringLiteral("-wal")).size();
}

} // namespace

TEST(WriteAheadLog, ASaveThatFailedIsCutFromTheLogAndEverySaveCommittedReplays)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("store.sqlite"));
    Connection store(path);
    // No copying into the file, and a cache too small for the failing save, which spills into
    // the log before it ends.
    ASSERT_TRUE(store.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=10;"
                           "CREATE TABLE saved(bytes BLOB)"));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(store.exec("INSERT INTO saved VALUES (randomblob(3000))"));
    const qint64 committed = logSize(path);
    ASSERT_TRUE(store.exec("BEGIN; INSERT INTO saved SELECT randomblob(3000) FROM saved;"
                           "INSERT INTO saved SELECT randomblob(3000) FROM saved; ROLLBACK"));
    ASSERT_GT(logSize(path), committed);

    ASSERT_TRUE(store.exec("BEGIN IMMEDIATE"));
    EXPECT_TRUE(platform::WriteAheadLog::trim(path));
    ASSERT_TRUE(store.exec("ROLLBACK"));
    EXPECT_EQ(logSize(path), committed);

    // The connection saves on; a copy of the file and the log as a killed program leaves them
    // (without the index) replays every save.
    ASSERT_TRUE(store.exec("INSERT INTO saved VALUES (randomblob(3000))"));
    EXPECT_EQ(store.rows(), 21);
    const QString copy = folder.file(QStringLiteral("copy.sqlite"));
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
        ASSERT_TRUE(QFile::copy(path + suffix, copy + suffix));
    EXPECT_TRUE(platform::WriteAheadLog::damage(copy).isEmpty());
    EXPECT_EQ(Connection(copy).rows(), 21);
}

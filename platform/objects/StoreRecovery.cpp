/*
 * Rescues what can still be read from a damaged SQLite store. One part judges a file: whether its
 * schema can be read, whether a time-limited check finds it sound, and which identifier it
 * carries. Another copies the file and tries headers on the copy until the schema reads. The last
 * fills a fresh store, whose tables must already exist, within one transaction: it walks each
 * table in key order, jumping over stretches that fail, and then searches the file's pages for
 * rows of the tables whose walk met damage. That search comes second, so rows already copied by
 * key win over copies found on stray pages.
 */
#include "platform/objects/StoreRecovery.h"

#include "platform/log/Categories.h"
#include "platform/objects/StorePages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace platform::StoreRecovery {

namespace {

constexpr qint64 kLowest = std::numeric_limits<qint64>::min();
constexpr qint64 kHighest = std::numeric_limits<qint64>::max();
// Time allowed for one table, not for the whole store. It is looked at between stretches, so a
// stretch that reads without error is not cut off.
constexpr qint64 kTableBudgetMs = 20000;

struct CloseDatabase {
    // The v2 close waits for statements that are still open, so a statement that outlives its
    // Database does not make closing fail.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Compiles one statement; null when the SQL does not compile, for instance because the schema is
// damaged or a table is missing. Callers test for null before stepping.
Statement prepare(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return Statement(stmt);
}

// An SQL NULL becomes an empty string, so the two cannot be told apart by the result.
QString text(sqlite3_stmt* stmt, int column)
{
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return chars ? QString::fromUtf8(chars) : QString();
}

// Makes a name usable as an SQL identifier, doubling quotes inside it: a"b becomes "a""b".
QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The damaged file is only read: no checkpoint of its log when the connection closes.
Database openForReading(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // all the same.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 5000);
    return Database(db);
}

// The columns of a table in its declared order; empty when the table does not exist or cannot be
// read.
QStringList columnsOf(sqlite3* db, const QString& table, QStringList* primaryKey = nullptr)
{
    QStringList columns;
    std::vector<std::pair<int, QString>> keys;
    const Statement info = prepare(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
    if (!info)
        return columns;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        columns << text(info.get(), 1);
        // The position within the primary key counts from 1, and 0 means the column is no part of
        // it. Sorting by it restores the key's own order: for columns (a, b) with PRIMARY KEY (b,
        // a) the result is b, a.
        if (const int position = sqlite3_column_int(info.get(), 5); position > 0)
            keys.emplace_back(position, columns.last());
    }
    if (primaryKey) {
        std::sort(keys.begin(), keys.end());
        for (const auto& key : keys)
            *primaryKey << key.second;
    }
    return columns;
}

// Copies one table in key order. A stretch that cannot be read (a damaged page, a damaged
// overflow chain) is skipped by probing ever further past the last key read until the
// table reads again.
class TableCopy {
public:
    // Builds both statements once for the table. With the key rowid and the columns a and b the
    // query is SELECT "rowid","a","b" FROM "t" WHERE ("rowid") > (?) ORDER BY "rowid"; key values
    // come first in each row and serve for resuming, while the insert takes the columns alone.
    TableCopy(sqlite3* damaged, sqlite3* fresh, const QString& table, QStringList keys, QStringList columns)
        : damaged_(damaged), keys_(std::move(keys)), columns_(std::move(columns))
    {
        QStringList keyList, marks, values;
        for (const auto& key : keys_) {
            keyList << quoted(key);
            marks << QStringLiteral("?");
        }
        QStringList selected = keyList;
        for (const auto& column : columns_) {
            selected << quoted(column);
            values << QStringLiteral("?");
        }
        const QString keyTuple = QLatin1Char('(') + keyList.join(QLatin1Char(',')) + QLatin1Char(')');
        selectSql_ = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > (%4) ORDER BY %5")
                         .arg(selected.join(QLatin1Char(',')), quoted(table), keyTuple, marks.join(QLatin1Char(',')),
                              keyList.join(QLatin1Char(',')));
        QStringList columnList;
        for (const auto& column : columns_)
            columnList << quoted(column);
        // OR IGNORE lets a row that breaks a uniqueness or NOT NULL rule of the fresh table drop
        // out without ending the copy.
        insert_ =
            prepare(fresh, QStringLiteral("INSERT OR IGNORE INTO %1(%2) VALUES (%3)")
                               .arg(quoted(table), columnList.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
    }

    // Alternates between reading until something fails and jumping past the failure. Each failure
    // counts as one damaged region, and a count above 0 is what later sends a rowid table to the
    // page search. Without a usable insert nothing is copied.
    Salvage run()
    {
        Salvage salvage;
        std::vector<qint64> after(size_t(keys_.size()), kLowest);
        QElapsedTimer clock;
        clock.start();
        while (insert_) {
            // However the damage looks, a salvage ends: what was read by then is kept.
            if (clock.elapsed() > kTableBudgetMs) {
                qCWarning(lcObjects) << "Reading a damaged table took too long; the rest of it is left out";
                break;
            }
            const int rc = readFrom(after, salvage.rows);
            if (rc == SQLITE_DONE)
                break;
            ++salvage.damagedRegions;
            if (!skipDamage(after))
                break;
        }
        return salvage;
    }

private:
    // Reads rows after the given key, advancing it; the last step's result code.
    int readFrom(std::vector<qint64>& after, qint64& rows)
    {
        const Statement select = prepare(damaged_, selectSql_);
        // Reported as damage, since a query that does not compile reads nothing. The probe in
        // skipDamage() then fails to compile as well, which ends the copy.
        if (!select)
            return SQLITE_CORRUPT;
        bind(select.get(), after);
        int rc;
        std::vector<qint64> key(after.size());
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            for (size_t k = 0; k < key.size(); ++k)
                key[k] = sqlite3_column_int64(select.get(), int(k));
            // A damaged page can hand out rows out of order: that is damage too, and going
            // back would read the same stretch forever.
            if (!(after < key))
                return SQLITE_CORRUPT;
            // Moved on before the insert, so that a row the fresh store refuses is not read again.
            after = key;
            sqlite3_reset(insert_.get());
            // Passes each value on with its storage type unchanged. The selected columns follow
            // the keys, hence the offset by the number of keys.
            for (int c = 0; c < columns_.size(); ++c)
                sqlite3_bind_value(insert_.get(), c + 1, sqlite3_column_value(select.get(), int(after.size()) + c));
            if (sqlite3_step(insert_.get()) == SQLITE_DONE)
                ++rows;
        }
        return rc;
    }

    // Moves the key past the stretch that failed; false when nothing further can be read.
    bool skipDamage(std::vector<qint64>& after)
    {
        // When nothing has been read yet the probes start from 0, because doubling steps from the
        // lowest 64-bit number would take far too long to reach ordinary keys.
        const qint64 base = after.front() == kLowest ? 0 : after.front();
        for (int power = 0; power < 63; ++power) {
            const qint64 step = qint64(1) << power;
            if (step > kHighest - base)
                break;
            // The later keys are set to the highest value, so the probe lies behind all rows that
            // share its first key. After (7, 3) the probes are (7, max), (8, max), (10, max) and
            // so on.
            std::vector<qint64> probe(after.size(), kHighest);
            // One key: past the next key. Several: past every row of the next first key.
            probe.front() = base + (after.size() == 1 ? step : step - 1);
            const Statement select = prepare(damaged_, selectSql_ + QStringLiteral(" LIMIT 1"));
            if (!select)
                return false;
            bind(select.get(), probe);
            const int rc = sqlite3_step(select.get());
            // No row after the probe is a success as well: the next read then ends with
            // SQLITE_DONE and with it the table.
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
                after = probe;
                return true;
            }
        }
        return false;
    }

    static void bind(sqlite3_stmt* stmt, const std::vector<qint64>& key)
    {
        for (size_t k = 0; k < key.size(); ++k)
            sqlite3_bind_int64(stmt, int(k) + 1, key[k]);
    }

    sqlite3* damaged_;
    QStringList keys_;
    QStringList columns_;
    QString selectSql_;
    Statement insert_;
};

// A table whose walk failed, as the pages of the damaged file are read for its rows.
struct LostRows {
    QString name;
    QStringList theirs;          // the damaged file's columns, in its order
    QStringList shared;          // of those, the columns the fresh store has too
    StorePages::Table table;
};

// The table as the damaged file declares it, when its rows are named by an INTEGER PRIMARY KEY
// (so that a row found twice is kept once).
std::optional<LostRows> lostRows(sqlite3* damaged, const QString& name, const QStringList& shared)
{
    LostRows lost;
    lost.name = name;
    lost.shared = shared;
    lost.table.name = name;
    int keys = 0;
    const Statement info = prepare(damaged, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(name)));
    while (info && sqlite3_step(info.get()) == SQLITE_ROW) {
        lost.theirs << text(info.get(), 1);
        lost.table.types << text(info.get(), 2);
        lost.table.notNull.push_back(sqlite3_column_int(info.get(), 3) != 0);
        if (sqlite3_column_int(info.get(), 5) > 0) {
            ++keys;
            // Just the exact type INTEGER makes a primary key an alias of the row's key. A column
            // declared INT PRIMARY KEY has its own value, so the table is turned down below.
            if (lost.table.types.last().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                lost.table.keyColumn = int(lost.theirs.size()) - 1;
        }
    }
    // The key column must exist in the fresh store too; otherwise a row found on a page could not
    // be matched with its copy from the walk.
    if (keys != 1 || lost.table.keyColumn < 0 || !shared.contains(lost.theirs[lost.table.keyColumn]))
        return std::nullopt;
    return lost;
}

// Puts rows found on the pages into the fresh store, each with the columns its values reach.
class LostRowsInsert {
public:
    LostRowsInsert(sqlite3* fresh, const std::vector<LostRows>& lost) : fresh_(fresh), lost_(lost) { }

    // Inserts one row and tells whether it was really added. The values must not outnumber the
    // table's columns, which the page scan makes sure of before it hands a row over.
    bool insert(int table, qint64 key, const std::vector<StorePages::Value>& values)
    {
        sqlite3_stmt* statement = statementFor(table, values.size());
        if (!statement)
            return false;
        const LostRows& lost = lost_[size_t(table)];
        sqlite3_reset(statement);
        int parameter = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            if (!lost.shared.contains(lost.theirs[qsizetype(i)]))
                continue;
            // Parameters are numbered over the shared columns alone. If the file has (id, old,
            // name) and the fresh store lacks old, name has index 2 among the values but is
            // parameter 2 after id as 1.
            ++parameter;
            const StorePages::Value& value = values[i];
            // The record holds Null in this column; the real key comes from the cell.
            if (int(i) == lost.table.keyColumn)
                sqlite3_bind_int64(statement, parameter, key);
            else if (value.kind == StorePages::Value::Integer)
                sqlite3_bind_int64(statement, parameter, value.integer);
            else if (value.kind == StorePages::Value::Real)
                sqlite3_bind_double(statement, parameter, value.real);
            else if (value.kind == StorePages::Value::Text)
                sqlite3_bind_text(statement, parameter, value.bytes.constData(), int(value.bytes.size()),
                                  SQLITE_TRANSIENT);
            else if (value.kind == StorePages::Value::Blob)
                sqlite3_bind_blob(statement, parameter, value.bytes.constData(), int(value.bytes.size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(statement, parameter);
        }
        // An ignored duplicate also ends with SQLITE_DONE, so the number of changed rows decides
        // whether the row was new.
        return sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(fresh_) > 0;
    }

private:
    sqlite3_stmt* statementFor(int table, size_t count)
    {
        // One statement for each pair of table and value count, as rows written before a column
        // was added need a shorter column list. Columns left out get their default in the fresh
        // store.
        Statement& made = statements_[{table, count}];
        if (!made) {
            const LostRows& lost = lost_[size_t(table)];
            QStringList columns, marks;
            for (qsizetype i = 0; i < qsizetype(count); ++i)
                if (lost.shared.contains(lost.theirs[i])) {
                    columns << quoted(lost.theirs[i]);
                    marks << QStringLiteral("?");
                }
            made = prepare(fresh_, QStringLiteral("INSERT OR IGNORE INTO %1(%2) VALUES (%3)")
                                       .arg(quoted(lost.name), columns.join(QLatin1Char(',')),
                                            marks.join(QLatin1Char(','))));
        }
        return made.get();
    }

    sqlite3* fresh_;
    // Held by reference: the list must outlive this object and stay unchanged, since table numbers
    // are positions in it.
    const std::vector<LostRows>& lost_;
    std::map<std::pair<int, size_t>, Statement> statements_;
};

constexpr int kHeaderBytes = 100;
constexpr int kLegacyJournal = 1; // file format versions: a copy that is only read needs no log
constexpr int kSchemaFormat = 4;
constexpr int kUtf8 = 1;

// The page size a header states, or 0 when the header is too short or the size is not a power of
// two from 512 up. A stored 1 stands for 65536, which does not fit in 16 bits.
quint32 pageSizeIn(const QByteArray& header)
{
    if (header.size() < kHeaderBytes)
        return 0;
    const quint32 size = qFromBigEndian<quint16>(header.constData() + 16);
    const quint32 pageSize = size == 1 ? 65536 : size;
    return pageSize >= 512 && (pageSize & (pageSize - 1)) == 0 ? pageSize : 0;
}

// A header made from nothing but a page size, for files whose own is lost. Other fields stay 0,
// which includes the reserved space per page; withPages() adds the format versions and the page
// count.
QByteArray standardHeader(quint32 pageSize)
{
    QByteArray header(kHeaderBytes, '\0');
    auto* bytes = reinterpret_cast<uchar*>(header.data());
    // Copies 16 bytes: the 15 characters and the closing zero, which is part of the signature.
    std::memcpy(bytes, "SQLite format 3", 16);
    qToBigEndian<quint16>(quint16(pageSize == 65536 ? 1 : pageSize), bytes + 16);
    bytes[21] = 64; // payload fractions: the only ones the engine accepts
    bytes[22] = 32;
    bytes[23] = 32;
    qToBigEndian<quint32>(1, bytes + 40); // schema cookie
    qToBigEndian<quint32>(kSchemaFormat, bytes + 44);
    qToBigEndian<quint32>(kUtf8, bytes + 56);
    qToBigEndian<quint32>(SQLITE_VERSION_NUMBER, bytes + 96);
    return header;
}

// The header with its page count set to what the file holds and nothing that asks for a log.
QByteArray withPages(QByteArray header, quint32 pageSize, qint64 fileSize)
{
    auto* bytes = reinterpret_cast<uchar*>(header.data());
    std::memcpy(bytes, "SQLite format 3", 16);
    bytes[18] = kLegacyJournal;
    bytes[19] = kLegacyJournal;
    const quint32 counter = qFromBigEndian<quint32>(bytes + 24);
    // Rounded up, so that a partial last page counts: 10000 bytes of 4096 give 3. The engine
    // relies on this count just when the change counter at 24 equals the number at 92, which the
    // next line arranges.
    qToBigEndian<quint32>(quint32((fileSize + pageSize - 1) / pageSize), bytes + 28);
    qToBigEndian<quint32>(counter, bytes + 92); // the count is valid for this change
    return header;
}

} // namespace

// Separates passing trouble from damage, so that a file that is merely busy is not treated as
// broken. The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff = 10 is
// SQLITE_IOERR.
bool meansInUse(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
        return true;
    default:
        return false;
    }
}

// Opening alone does not read the file, so a query on the schema is what proves the header and the
// schema usable. An empty file opens and queries well but has no Z_META, and so counts as not
// readable.
bool readable(const QString& path)
{
    const Database db = openForReading(path);
    if (!db)
        return false;
    const Statement read = prepare(
        db.get(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Z_META'"));
    return read && sqlite3_step(read.get()) == SQLITE_ROW && sqlite3_column_int(read.get(), 0) == 1;
}

Result<void> copyWithSoundHeader(const QString& damagedPath, const QString& copyPath)
{
    // QFile::copy() does not overwrite, so a copy left from an earlier attempt has to go first.
    QFile::remove(copyPath);
    if (!QFile::copy(damagedPath, copyPath))
        return Error{QStringLiteral("Cannot copy the damaged store %1").arg(damagedPath)};
    QFile copy(copyPath);
    if (!copy.open(QIODevice::ReadWrite))
        return Error{copy.errorString()};
    const QByteArray own = copy.read(kHeaderBytes);
    const qint64 size = copy.size();
    std::vector<QByteArray> headers;
    // The file's own header is tried first, when its page size makes sense, because it keeps
    // details that a standard one can only assume, such as reserved space and text encoding.
    if (const quint32 pageSize = pageSizeIn(own))
        headers.push_back(withPages(own, pageSize, size));
    // The most common page size first.
    for (const quint32 pageSize : {4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u})
        headers.push_back(withPages(standardHeader(pageSize), pageSize, size));
    for (const auto& header : headers) {
        // Each try overwrites the same first 100 bytes of the copy. The flush matters: readable()
        // opens the file anew and would not see bytes still waiting in this object's buffer.
        if (!copy.seek(0) || copy.write(header) != kHeaderBytes || !copy.flush())
            return Error{copy.errorString()};
        if (readable(copyPath))
            return {};
    }
    return Error{QStringLiteral("no header makes its schema readable")};
}

// Checks a database within a time limit. True means no damage was found and false that time ran
// out with nothing decided; an error marked inUse means the file could not be read just now, and
// any other error describes the damage. The busy timeout set here stays on the connection.
Result<bool> quickCheck(sqlite3* db, int budgetMs)
{
    // The check is one long step of the database engine that no progress callback reaches:
    // it is interrupted from another thread when its time is up. A lock held by another
    // program is waited for half that time, so that its end is told apart.
    sqlite3_busy_timeout(db, budgetMs / 2);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool expired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a check that finishes before this thread starts to wait, whose
        // notification would otherwise be missed.
        if (!finished.wait_for(lock, std::chrono::milliseconds(budgetMs), [&] { return done; })) {
            expired = true;
            sqlite3_interrupt(db);
        }
    });
    QStringList findings;
    int rc = SQLITE_ERROR;
    if (const Statement check = prepare(db, QStringLiteral("PRAGMA quick_check(5)"))) {
        while ((rc = sqlite3_step(check.get())) == SQLITE_ROW)
            findings << text(check.get(), 0);
    } else {
        rc = sqlite3_extended_errcode(db);
    }
    const QString failure = QString::fromUtf8(sqlite3_errmsg(db));
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    // After the join no interrupt can come any more to hit a later query on the connection, and
    // expired can be read without the lock.
    watchdog.join();
    // Both conditions are needed: a check that completed just as the time ran out keeps its
    // result, and an interrupt from elsewhere falls through to the in-use case.
    if (expired && (rc & 0xff) == SQLITE_INTERRUPT) {
        qCInfo(lcObjects) << "The check of a store file was cut short after" << budgetMs << "ms";
        return false;
    }
    if (meansInUse(rc))
        return Error{failure, inUse};
    if (rc != SQLITE_DONE)
        return Error{failure};
    // A sound file gives a single row, "ok". Otherwise each row names a problem, at most five
    // because of the argument above.
    if (findings != QStringList{QStringLiteral("ok")})
        return Error{findings.join(QStringLiteral("; "))};
    return true;
}

// The uuid kept in the store's Z_META table; empty when the file, the table or the entry cannot be
// read.
QString storeIdentifier(const QString& damagedPath)
{
    const Database damaged = openForReading(damagedPath);
    if (!damaged)
        return {};
    const Statement read = prepare(damaged.get(), QStringLiteral("SELECT value FROM Z_META WHERE key = 'uuid'"));
    if (!read || sqlite3_step(read.get()) != SQLITE_ROW)
        return {};
    return text(read.get(), 0);
}

// Fills the fresh store with the rows that can still be read and returns how many there were and
// how many stretches failed. The fresh connection must not be inside a transaction, as one is
// begun here.
Result<Salvage> copyReadableRows(const QString& damagedPath, sqlite3* fresh)
{
    const Database damaged = openForReading(damagedPath);
    if (!damaged || !readable(damagedPath))
        return Error{QStringLiteral("Cannot read the damaged store %1").arg(damagedPath)};
    struct Table {
        QString name;
        bool withoutRowid;
    };
    std::vector<Table> tables;
    {
        // The fresh store's schema decides what is copied: a table found in the damaged file alone
        // is left out, and so are SQLite's internal tables.
        const Statement list = prepare(
            fresh,
            QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"));
        while (list && sqlite3_step(list.get()) == SQLITE_ROW)
            tables.push_back({text(list.get(), 0), text(list.get(), 1).contains(QStringLiteral("WITHOUT ROWID"))});
    }
    if (sqlite3_exec(fresh, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error{QString::fromUtf8(sqlite3_errmsg(fresh))};
    Salvage total;
    std::vector<LostRows> lost;
    for (const auto& table : tables) {
        QStringList primaryKey;
        const QStringList own = columnsOf(fresh, table.name, &primaryKey);
        const QStringList theirs = columnsOf(damaged.get(), table.name);
        QStringList shared;
        // Columns that one side lacks are left out, so the two stores may differ in their columns.
        // A table with none in common is skipped.
        for (const auto& column : own)
            if (theirs.contains(column))
                shared << column;
        if (shared.isEmpty())
            continue;
        const Salvage salvage =
            TableCopy(damaged.get(), fresh, table.name,
                      table.withoutRowid ? primaryKey : QStringList{QStringLiteral("rowid")}, shared)
                .run();
        total.rows += salvage.rows;
        total.damagedRegions += salvage.damagedRegions;
        // A table whose walk met no damage needs no page search. One without rowids keeps its rows
        // in index pages, which the search for table leaves does not cover.
        if (salvage.damagedRegions > 0 && !table.withoutRowid)
            if (auto rows = lostRows(damaged.get(), table.name, shared))
                lost.push_back(std::move(*rows));
    }
    if (!lost.empty()) {
        std::vector<quint32> roots;
        // Roots of all tables and indexes, not just the damaged ones, so that pages of intact
        // tables count as reached. Views and triggers give 0, which the scan ignores.
        const Statement list = prepare(damaged.get(), QStringLiteral("SELECT rootpage FROM sqlite_master"));
        while (list && sqlite3_step(list.get()) == SQLITE_ROW)
            roots.push_back(quint32(sqlite3_column_int64(list.get(), 0)));
        // Must keep the order of the lost tables: the scan reports a table by its position here,
        // and the insert looks it up by the same number.
        std::vector<StorePages::Table> shapes;
        for (const LostRows& rows : lost)
            shapes.push_back(rows.table);
        LostRowsInsert insert(fresh, lost);
        StorePages::scanUnreachedLeaves(damagedPath, roots, shapes,
                                        [&](int table, qint64 key, const std::vector<StorePages::Value>& values) {
                                            // Rows the walk already copied are ignored because of
                                            // their key, and just the new ones add to the total.
                                            if (insert.insert(table, key, values))
                                                ++total.rows;
                                        });
    }
    if (sqlite3_exec(fresh, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString failure = QString::fromUtf8(sqlite3_errmsg(fresh));
        // A failed commit can leave the transaction open. The message is fetched before this call,
        // which would replace it.
        sqlite3_exec(fresh, "ROLLBACK", nullptr, nullptr, nullptr);
        return Error{failure};
    }
    return total;
}

} // namespace platform::StoreRecovery

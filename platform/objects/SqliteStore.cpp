#include "platform/objects/SqliteStore.h"

#include "platform/log/Categories.h"
#include "platform/objects/FileLayer.h"
#include "platform/objects/StoreRecovery.h"
#include "platform/objects/TextCompare.h"
#include "platform/objects/WriteAheadLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUrl>
#include <QUuid>
#include <QtEndian>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kBusyTimeoutMs = 15000;

QString tableName(const QString& entity)
{
    return QStringLiteral("\"Z_%1\"").arg(entity);
}
QString attributeColumn(const QString& name)
{
    return QStringLiteral("\"a_%1\"").arg(name);
}
QString relationshipColumn(const QString& name)
{
    return QStringLiteral("\"r_%1\"").arg(name);
}

QString sqlType(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Binary:
        return QStringLiteral("BLOB");
    case AttributeType::Double:
        return QStringLiteral("REAL");
    default:
        return QStringLiteral("INTEGER");
    }
}

// Defaults come from the model (program code) and are numbers only, so they can be
// written into the schema as literals.
QString defaultLiteral(const Attribute& attribute)
{
    switch (attribute.type) {
    case AttributeType::Boolean:
        return attribute.defaultValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case AttributeType::Integer16:
        return QString::number(attribute.defaultValue.toInt());
    case AttributeType::Double:
        return QString::number(attribute.defaultValue.toDouble(), 'g', 17);
    default:
        return {};
    }
}

struct LinkTable {
    QString name;
    bool ownerSide; // this side's keys are in column "a"
};

LinkTable linkTable(const Entity& entity, const Relationship& relationship)
{
    const QString mine = entity.name() + QLatin1Char('_') + relationship.name;
    const QString theirs = relationship.destination + QLatin1Char('_') + relationship.inverse;
    const bool owner = mine <= theirs;
    return {QStringLiteral("\"J_%1\"").arg(owner ? mine : theirs), owner};
}

bool isManyToMany(const Model& model, const Relationship& relationship)
{
    if (!relationship.toMany)
        return false;
    const Entity* destination = model.entityNamed(relationship.destination);
    const Relationship* inverse = destination ? destination->relationship(relationship.inverse) : nullptr;
    return inverse && inverse->toMany;
}

class Statement {
public:
    // No connection (a store closed while its files are away): a statement that does not run.
    Statement(sqlite3* db, const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        rc_ = db ? sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr) : SQLITE_MISUSE;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

void bindValue(sqlite3_stmt* stmt, int index, const QVariant& value, AttributeType type)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (type) {
    case AttributeType::String: {
        const QString text = value.toString();
        sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        break;
    }
    case AttributeType::Date:
        sqlite3_bind_int64(stmt, index, value.toDateTime().toMSecsSinceEpoch());
        break;
    case AttributeType::Binary: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.isEmpty())
            sqlite3_bind_zeroblob(stmt, index, 0);
        else
            sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case AttributeType::Boolean:
        sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
        break;
    case AttributeType::Integer16:
        sqlite3_bind_int(stmt, index, value.toInt());
        break;
    case AttributeType::Double:
        sqlite3_bind_double(stmt, index, value.toDouble());
        break;
    }
}

QVariant columnValue(sqlite3_stmt* stmt, int column, const Attribute& attribute)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return attribute.isOptional() ? QVariant() : attribute.defaultValue;
    switch (attribute.type) {
    case AttributeType::String: {
        // Stored as UTF-8: Qt's decoder is faster than the store's own conversion to UTF-16.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
    }
    case AttributeType::Date:
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, column), Qt::UTC);
    case AttributeType::Binary: {
        const void* blob = sqlite3_column_blob(stmt, column);
        const int size = sqlite3_column_bytes(stmt, column);
        return blob ? QByteArray(static_cast<const char*>(blob), size) : QByteArray("");
    }
    case AttributeType::Boolean:
        return sqlite3_column_int(stmt, column) != 0;
    case AttributeType::Integer16:
        return QVariant::fromValue(qint16(sqlite3_column_int(stmt, column)));
    case AttributeType::Double:
        return sqlite3_column_double(stmt, column);
    }
    return {};
}

// A bound value of a predicate, typed after the attribute it is compared with.
struct Binding {
    QVariant value;
    AttributeType type;
};

void foldFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(args[0]));
    const int bytes = sqlite3_value_bytes16(args[0]);
    const QString folded = TextCompare::fold(QString::fromUtf16(text, bytes / 2), sqlite3_value_int(args[1]));
    sqlite3_result_text16(context, folded.utf16(), int(folded.size() * 2), SQLITE_TRANSIENT);
}

// Opens a connection to the store's file at the path, named as itself or by a URI, through the
// file layer that every connection to it names.
int openFileConnection(const QString& path, const QString& name, sqlite3*& connection, int flags)
{
    return sqlite3_open_v2(name.toUtf8().constData(), &connection, flags, FileLayer::forFile(path));
}

// A connection that only reads the store; false (and none) when the file cannot be opened.
bool openReadConnection(const QString& path, sqlite3*& connection)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (openFileConnection(path, path, connection, flags) != SQLITE_OK) {
        sqlite3_close_v2(connection);
        connection = nullptr;
        return false;
    }
    sqlite3_busy_timeout(connection, kBusyTimeoutMs);
    // Lists read every row of a large library on each change of entry: its pages stay in
    // memory instead of being read from the file again each time.
    sqlite3_exec(connection, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(connection, "objects_fold", 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
                               foldFunction, nullptr, nullptr, nullptr);
    return true;
}

// A connection that reads a store it may not write. Its log is read where the log and its
// index are there to read; without a log the file alone holds the store, as it was left.
bool openReadOnlyConnection(const QString& path, sqlite3*& connection)
{
    QUrl uri = QUrl::fromLocalFile(path);
    uri.setQuery(QFileInfo::exists(path + QStringLiteral("-wal")) ? QStringLiteral("mode=ro")
                                                                   : QStringLiteral("mode=ro&immutable=1"));
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const bool opened =
        openFileConnection(path, uri.toString(QUrl::FullyEncoded), connection, flags) == SQLITE_OK &&
        sqlite3_exec(connection, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!opened) {
        sqlite3_close_v2(connection);
        connection = nullptr;
        return false;
    }
    sqlite3_busy_timeout(connection, kBusyTimeoutMs);
    sqlite3_create_function_v2(connection, "objects_fold", 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
                               foldFunction, nullptr, nullptr, nullptr);
    return true;
}

// What of a store, its folder or its file, cannot be written; empty when both can.
QString unwritable(const QString& path)
{
    const QFileInfo file(path);
    if (::access(QFile::encodeName(file.absolutePath()).constData(), W_OK) != 0)
        return QStringLiteral("its folder");
    if (file.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return QStringLiteral("the file");
    return {};
}

StoreError readOnly(const QString& path, const QString& what, bool readable)
{
    return StoreError{StoreError::ReadOnly,
                      readable ? QStringLiteral("The store %1 cannot be written (%2 is read-only); it is shown as it "
                                                "is and nothing in it can be changed")
                                     .arg(path, what)
                               : QStringLiteral("The store %1 cannot be written (%2 is read-only); it was left as it is")
                                     .arg(path, what),
                      {{QStringLiteral("path"), path}, {QStringLiteral("readable"), readable}}};
}

StoreError inUse(const QString& path, const QString& why)
{
    return StoreError{StoreError::InUse,
                      QStringLiteral("The store %1 is in use by another program or could not be read just now (%2); "
                                     "it was left as it is")
                          .arg(path, why),
                      {{QStringLiteral("path"), path}}};
}

StoreError unreadable(const QString& path)
{
    return StoreError{StoreError::OpenFailed,
                      QStringLiteral("Cannot open the store %1 for reading").arg(path),
                      {{QStringLiteral("path"), path}}};
}

// Whether a result code of a connection that was working may mean that the files under it
// broke, as a network folder's do when it drops: such a connection is opened anew before it is
// trusted again, for the folder may be back and the old one would fail for ever.
bool meansLostFiles(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

StoreError unreachable(const QString& path, const QString& why)
{
    return StoreError{
        StoreError::Unreachable,
        QStringLiteral("The folder of the store %1 cannot be reached (%2); nothing was changed").arg(path, why),
        {{QStringLiteral("path"), path}}};
}

// Where a database file's header keeps its user version, which the store counts its saves in.
constexpr int saveCountOffset = 60;

StoreError replaced(const QString& path)
{
    return StoreError{StoreError::OpenFailed,
                      QStringLiteral("The store %1 was replaced by another file; nothing was saved into it").arg(path),
                      {{QStringLiteral("path"), path}}};
}

// Whether the log beside the database file at the path began on a later main file than the one
// there, whose header counts `mainCount` saves (an older copy put back alone): read over it, the
// log would lose the pages copied back into the main file since. The log's first save counted one
// past the main file's count then; the count wraps.
bool olderThanItsLog(const QString& path, quint32 mainCount)
{
    const auto firstInLog = WriteAheadLog::firstPageNumberAtStart(path, saveCountOffset);
    return firstInLog && qint32(mainCount - (*firstInLog - 1)) < 0;
}

// The count of saves in the header of the main file at the path; none when it cannot be read.
std::optional<quint32> saveCountIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(saveCountOffset))
        return std::nullopt;
    const QByteArray bytes = file.read(4);
    if (bytes.size() < 4)
        return std::nullopt;
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()));
}

StoreError missing(const QString& path)
{
    return StoreError{StoreError::OpenFailed,
                      QStringLiteral("The store %1 is no longer in its folder; nothing was saved").arg(path),
                      {{QStringLiteral("path"), path}}};
}

// The file at a path as the file system tells it apart from others while it stays mounted: a
// file system that numbers its own files (a network folder's, most often) numbers them anew when
// it is mounted again, so this tells nothing about a file opened anew after a drop.
struct FileNumber {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileNumber&) const = default;
};

std::optional<FileNumber> numberOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileNumber{status.st_dev, status.st_ino};
}

QString newMark()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void closeConnection(sqlite3* connection, QHash<QString, sqlite3_stmt*>& statements)
{
    for (auto* stmt : std::as_const(statements))
        sqlite3_finalize(stmt);
    statements.clear();
    // Files that broke take no copying back on the way out.
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(connection);
}

// The snapshot this thread reads through, set by the innermost live Snapshot::Use.
thread_local SqliteStore::Snapshot* snapshotInUse = nullptr;

// Reads the header of an existing file: a store that is not a database, or is shorter
// than its header says, must be refused rather than opened (SQLite would treat an
// unreadable file as empty and let a save overwrite it).
QString checkFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QStringLiteral("the file is not a store");
    const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
    quint32 pageSize = qFromBigEndian<quint16>(bytes + 16);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = qFromBigEndian<quint32>(bytes + 28);
    const bool pagesValid = qFromBigEndian<quint32>(bytes + 24) == qFromBigEndian<quint32>(bytes + 92);
    if (pageSize < 512 || (pageSize & (pageSize - 1)))
        return QStringLiteral("the file is not a store");
    // A write-ahead log still holding frames may legitimately be ahead of the file (a
    // checkpoint cut short); SQLite replays it when opening.
    const bool logPending = QFileInfo(path + QStringLiteral("-wal")).size() > 0;
    if (!logPending && pagesValid && pages > 0 && quint64(file.size()) < quint64(pageSize) * pages)
        return QStringLiteral("the file is truncated");
    return {};
}

QString asideName(const QString& path, const QString& kind)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    return path + QLatin1Char('.') + kind + QLatin1Char('-') + stamp;
}

constexpr const char* kCompanions[] = {"-wal", "-shm"};

// Moves a file with its log and index.
bool moveAside(const QString& path, const QString& target)
{
    if (!QFile::rename(path, target))
        return false;
    for (const char* suffix : kCompanions)
        if (QFile::exists(path + QLatin1String(suffix)))
            QFile::rename(path + QLatin1String(suffix), target + QLatin1String(suffix));
    return true;
}

void removeWithCompanions(const QString& path)
{
    QFile::remove(path);
    for (const char* suffix : kCompanions)
        QFile::remove(path + QLatin1String(suffix));
}

void syncFolderOf(const QString& path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return;
    ::fsync(folder);
    ::close(folder);
}

// A repair under way names the set-aside damaged file it reads from, so that a start after
// it was cut short repairs again rather than opening a half-filled or missing store.
QString repairRecord(const QString& path)
{
    return path + QStringLiteral(".repair");
}

// The repaired store is built beside the file and takes its place only when complete.
QString repairTarget(const QString& path)
{
    return path + QStringLiteral(".repairing");
}

bool recordRepair(const QString& path, const QString& damaged)
{
    QSaveFile record(repairRecord(path));
    if (!record.open(QIODevice::WriteOnly))
        return false;
    record.write(QFileInfo(damaged).fileName().toUtf8());
    if (!record.commit())
        return false;
    syncFolderOf(path);
    return true;
}

// The set-aside file of a repair that was cut short before its result took the file's
// place; empty when there was none.
QString interruptedRepair(const QString& path)
{
    QFile record(repairRecord(path));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    const QString name = QString::fromUtf8(record.readAll());
    record.close();
    const QString damaged = QFileInfo(path).absoluteDir().filePath(name);
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(damaged) && !QFile::exists(path))
        return damaged;
    // Cut short before the damaged file was moved, or after the repaired one took its place.
    QFile::remove(repairRecord(path));
    return {};
}

// Copies the file with its log and index as they are, before opening replays and deletes
// the log: what the log still holds past its damage is kept for the user.
std::optional<StoreError> keepDamagedLog(const QString& path, const QString& damage)
{
    const QString kept = asideName(path, QStringLiteral("log-damaged"));
    bool copied = QFile::copy(path, kept);
    for (const char* suffix : kCompanions)
        if (QFile::exists(path + QLatin1String(suffix)))
            copied = QFile::copy(path + QLatin1String(suffix), kept + QLatin1String(suffix)) && copied;
    if (!copied)
        return StoreError{
            StoreError::OpenFailed,
            QStringLiteral("Cannot open the store %1: %2, and it could not be copied aside").arg(path, damage),
            {{QStringLiteral("path"), path}}};
    return StoreError{StoreError::LogDamaged,
                      QStringLiteral("The store %1 was damaged (%2): saves made after the damage may be missing. The "
                                     "store and its log were kept as they were in %3")
                          .arg(path, damage, kept),
                      {{QStringLiteral("path"), path}, {QStringLiteral("keptAs"), kept}}};
}

} // namespace

// The live snapshots of a store, so that a store found broken closes their connections with its
// own. Shared with them: a snapshot may outlive its store.
struct SqliteStore::Pins {
    std::mutex mutex;
    std::set<Snapshot*> live;
};

struct SqliteStore::Impl {
    // Saves go through the writer; loads and fetches through the reader, so that a long
    // save on one queue does not hold up the lists on another (the log keeps readers on
    // the last committed state meanwhile).
    sqlite3* db = nullptr;
    sqlite3* reader = nullptr;
    std::mutex readMutex;
    QHash<QString, sqlite3_stmt*> readStatements;
    const Model* model = nullptr;
    StoreDescription description;
    QStringList entities;
    // Held from a save's begin to its commit or rollback, on the saving thread. Locked and
    // unlocked directly: a lock object shared by the saving threads would be written by the
    // one ending its save while the next one already took the mutex over.
    std::recursive_mutex mutex;
    QString identifier;
    QHash<QString, sqlite3_stmt*> statements;
    qint64 dataVersion = 0; // of the writing connection: changes with other connections' commits
    // What cannot be written (its folder or the file) of a store opened for reading only;
    // empty for a store that takes saves.
    QString readOnly;
    // A read or save failed in a way that may have been the files under its connection: the
    // store is closed whole and opened anew before its next read or save. Set by either.
    std::atomic<bool> lost{false};
    // Why the store could not be opened anew: its connections stay closed until it can.
    std::optional<StoreError> closedBecause;
    // The file the store's connections have open, as the file system numbers it while they work:
    // another number at its path (or none) means that the file was moved away or replaced.
    FileNumber fileNumber;
    // The store knows its own file by what it holds, not by its number: each commit of the store
    // writes a new mark under the store's own writer name, which no other store (of this process
    // or another) writes. A file holding the last mark holds every save the store made; an older
    // copy holds an older mark, another file none. `mark` is the last the file is known to hold;
    // `unsureMarks` those written since by saves whose commit may or may not have reached the
    // file (a network folder that dropped during a commit, maybe more than once before the store
    // could look), and by the save under way, `pendingMark`. Any of them is the store's own: a
    // file holding one is taken back, and what it holds becomes the known mark. A store opened
    // for reading only writes none and knows its file by its identifier alone.
    const QString writer = newMark();
    QString mark;
    QString pendingMark;
    QSet<QString> unsureMarks;
    mutable std::mutex markMutex;
    std::shared_ptr<Pins> pins = std::make_shared<Pins>();

    ~Impl()
    {
        forgetMark();
        for (auto* stmt : std::as_const(statements))
            sqlite3_finalize(stmt);
        for (auto* stmt : std::as_const(readStatements))
            sqlite3_finalize(stmt);
        if (reader)
            sqlite3_close_v2(reader);
        if (db)
            sqlite3_close_v2(db);
    }

    // The engine's "database or disk is full" means the disk: a store file has no size limit.
    QString lastError() const
    {
        if (!db)
            return closedMessage();
        if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_FULL)
            return QStringLiteral("there is no room left on its disk");
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
    QString lastReadError() const
    {
        sqlite3* connection = readingConnection();
        return connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : closedMessage();
    }
    QString closedMessage() const
    {
        return closedBecause ? closedBecause->message
                             : QStringLiteral("the store %1 is closed until its files are back").arg(description.path);
    }

    Snapshot* snapshotInUseHere() const
    {
        return snapshotInUse && snapshotInUse->store_ == this ? snapshotInUse : nullptr;
    }

    // Ends a save that failed. What it wrote stays in the log past the last commit until the
    // engine starts the log over, which, on a full disk, it cannot: cut it off under the log's
    // write lock, without waiting for another program's save.
    void rollBackGivingRoomBack()
    {
        abandonWriting();
        // Files that broke may be another store's by now: nothing of theirs is cut.
        if (lost)
            return;
        sqlite3_busy_timeout(db, 0);
        if (exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            WriteAheadLog::trim(description.path);
            exec(QStringLiteral("ROLLBACK"));
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
    }

    bool exec(const QString& sql)
    {
        return db && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The first column of the first row of a statement on the writing connection; 0 without one.
    qint64 integer(const QString& sql)
    {
        sqlite3_stmt* stmt = prepared(sql);
        const qint64 value = stmt && sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
        if (stmt)
            sqlite3_reset(stmt);
        return value;
    }

    // Statements are reused across calls; each use starts from a reset one.
    static sqlite3_stmt* prepared(sqlite3* connection, QHash<QString, sqlite3_stmt*>& cache, const QString& sql)
    {
        if (!connection)
            return nullptr;
        if (auto* stmt = cache.value(sql)) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return stmt;
        }
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v3(connection, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK)
            return nullptr;
        cache.insert(sql, stmt);
        return stmt;
    }
    sqlite3_stmt* prepared(const QString& sql) { return prepared(db, statements, sql); }
    sqlite3_stmt* preparedRead(const QString& sql)
    {
        if (auto* snapshot = snapshotInUseHere())
            return prepared(snapshot->db_, snapshot->statements_, sql);
        return prepared(reader, readStatements, sql);
    }

    // A non-empty `only` selects those attributes and nothing else.
    QString selectColumns(const Entity& entity, const QBitArray& only = {}) const
    {
        QStringList columns{QStringLiteral("t.pk"), QStringLiteral("t.opt")};
        if (!only.isEmpty()) {
            // The attributes' bits, then the to-one relationships'.
            const int attributes = int(entity.attributes().size());
            for (int i = 0; i < only.size(); ++i)
                if (only.testBit(i))
                    columns << QStringLiteral("t.") +
                                   (i < attributes ? attributeColumn(entity.attributes()[size_t(i)].name)
                                                   : relationshipColumn(entity.relationships()[size_t(i - attributes)].name));
            return columns.join(QLatin1Char(','));
        }
        for (const auto& attribute : entity.attributes())
            columns << (attribute.type == AttributeType::Binary
                            ? QStringLiteral("NULL")
                            : QStringLiteral("t.") + attributeColumn(attribute.name));
        for (const auto& relationship : entity.relationships())
            columns << (relationship.toMany ? QStringLiteral("0")
                                            : QStringLiteral("t.") + relationshipColumn(relationship.name));
        return columns.join(QLatin1Char(','));
    }

    Row readRow(sqlite3_stmt* stmt, const Entity& entity, const QBitArray& only = {}) const
    {
        Row row;
        row.key = sqlite3_column_int64(stmt, 0);
        row.version = sqlite3_column_int64(stmt, 1);
        const auto& attributes = entity.attributes();
        if (!only.isEmpty()) {
            row.values.reserve(only.count(true));
            for (int i = 0; i < only.size(); ++i) {
                if (!only.testBit(i))
                    continue;
                const int column = 2 + int(row.values.size());
                // A to-one relationship reads as its target's key, none when it has none.
                const qint64 target = i < int(attributes.size()) ? 0 : sqlite3_column_int64(stmt, column);
                row.values.append(i < int(attributes.size()) ? columnValue(stmt, column, attributes[size_t(i)])
                                  : target                   ? QVariant(target)
                                                             : QVariant());
            }
            return row;
        }
        row.values.resize(qsizetype(attributes.size()));
        row.unloadedBinary.resize(qsizetype(attributes.size()));
        for (int i = 0; i < int(attributes.size()); ++i) {
            if (attributes[size_t(i)].type == AttributeType::Binary)
                row.unloadedBinary.setBit(i);
            else
                row.values[i] = columnValue(stmt, 2 + i, attributes[size_t(i)]);
        }
        const auto& relationships = entity.relationships();
        row.toOne.resize(qsizetype(relationships.size()));
        for (int i = 0; i < int(relationships.size()); ++i)
            row.toOne[i] = sqlite3_column_int64(stmt, 2 + int(attributes.size()) + i);
        return row;
    }

    qint64 keyFor(const ObjectID& id, const WriteOutcome& outcome) const
    {
        if (id.isNull())
            return 0;
        return id.isTemporaryID() ? outcome.assigned.value(id, 0) : id.key();
    }

    std::optional<StoreError> setUp(const QString& identifierIfNew, QString& found);
    // The identifier of a store opened for reading only, once its model and version are this
    // program's; what keeps it from being read otherwise.
    std::optional<StoreError> readIdentifier(QString& found);
    bool openReader(sqlite3*& connection) const
    {
        return readOnly.isEmpty() ? openReadConnection(description.path, connection)
                                  : openReadOnlyConnection(description.path, connection);
    }
    // The connection this thread reads through now.
    sqlite3* readingConnection() const
    {
        const auto* snapshot = snapshotInUseHere();
        return snapshot ? snapshot->db_ : reader;
    }
    // Runs a read (under the read lock), which says whether it worked, and runs it once more
    // on connections opened anew when the files under the first one broke: a read changes
    // nothing, so it may. A store found broken before is opened anew first.
    template<class Read> void readAgainIfLost(std::unique_lock<std::mutex>& lock, Read read)
    {
        if (lost || closedSnapshotHere())
            reopenForReading(lock);
        if (read() || !meansLostFiles(sqlite3_extended_errcode(readingConnection())))
            return;
        lost = true;
        reopenForReading(lock);
        read();
    }
    Snapshot* closedSnapshotHere() const
    {
        auto* snapshot = snapshotInUseHere();
        return snapshot && !snapshot->db_ ? snapshot : nullptr;
    }
    void reopenForReading(std::unique_lock<std::mutex>& lock);
    // The identifier a store file keeps; empty when it cannot be read.
    static QString identifierIn(sqlite3* connection);
    // Whether the store's folder can be reached and its file is there; the file's number if so.
    std::optional<StoreError> placeChecked(FileNumber& found) const;
    // Whether the store's main file, read without its log, is the store's own or holds nothing
    // yet: the log of the store's saves beside another main file would read as the store itself.
    std::optional<StoreError> mainFileChecked() const;
    // A connection on the store's file, once the file is the store's own (its number in
    // `number`, the mark it holds in `foundMark` when the mark was looked at); why not otherwise.
    std::optional<StoreError> openChecked(sqlite3*& connection, bool writing, FileNumber* number = nullptr,
                                          QString* foundMark = nullptr) const;
    // Whether the file at the store's path is no longer the one its connections have open (its
    // folder was moved or renamed, or another file took its place).
    bool movedAway() const;
    // The store's mark in the file a connection reads; empty when it holds none.
    QString markIn(sqlite3* connection) const;
    bool ownMark(const QString& found) const;
    // The file holds this mark of the store's own: it is the known one from now on.
    void markFound(const QString& found);
    // A write transaction that carries a new mark, and its end.
    bool beginWriting();
    bool commitWriting();
    // Ends a write transaction before its commit: its mark never reached the file.
    void abandonWriting();
    // Writes a new mark within the write transaction under way.
    bool stampMark();
    // Counts the save in the file's header.
    bool countSave();
    // Writes the store's first mark in a transaction of its own as the store opens.
    bool stampOpeningMark();
    // Takes the store's mark out of its own file as it closes: only a store that ended without
    // closing leaves one behind.
    void forgetMark();
    // Closes every connection on the store's files: the writer, the reader and the snapshots'.
    // SQLite shares the locks and the shared index of a file among the connections of a process,
    // so one opened beside a broken one would take its broken state over. Holds every lock.
    void closeAll();
    // Closes the store whole and opens it anew when its own file is there; none of its
    // connections stays open when that cannot be done, and why is returned. Holds the save lock.
    std::optional<StoreError> recover();
    // Before a write transaction: a store whose files broke, or whose file was moved away with its
    // folder, is opened anew first, so that nothing goes where the store is no longer looked for.
    // Holds the save lock.
    std::optional<StoreError> readyToWrite()
    {
        if (!lost && movedAway())
            lost = true;
        return lost ? recover() : std::nullopt;
    }
    // Opens a snapshot that the store closed anew, on the newest state. Holds the read lock.
    void reopenSnapshot(Snapshot& snapshot);
    // The failure of a save's step, noting when it may have been the connection's files.
    StoreError saveFailure(const QString& message)
    {
        if (meansLostFiles(sqlite3_extended_errcode(db)))
            lost = true;
        return StoreError{StoreError::SaveFailed, message, {}};
    }
    void dropDanglingReferences();
    void dropDanglingReferencesOnce();
    std::optional<StoreError> createTables();
    std::optional<StoreError> compile(const Entity& entity, const Predicate::Node& node, QString& sql,
                                      std::vector<Binding>& bindings) const;
    std::optional<StoreError> reserveKeys(const QString& entity, int count, qint64& first);
    // The read connection's statement over the entity's rows matching a compiled predicate.
    sqlite3_stmt* preparedFetch(const QString& columns, const Entity& entity, const QString& where,
                                const std::vector<Binding>& bindings);
    std::optional<StoreError> stepAll(sqlite3_stmt* stmt, const Entity& entity,
                                      const std::function<void(sqlite3_stmt*)>& each);
    std::optional<StoreError> fetchRows(const Entity& entity, const QString& where,
                                        const std::vector<Binding>& bindings,
                                        const std::function<bool(qint64 key)>& known, const QBitArray& attributes,
                                        std::vector<Row>& rows);
    std::optional<StoreError> selectRows(const Entity& entity, const QString& where,
                                         const std::vector<Binding>& bindings, const QBitArray& only,
                                         std::vector<Row>& rows);
    // Rows with their key and version alone.
    std::optional<StoreError> selectKeys(const Entity& entity, const QString& where,
                                         const std::vector<Binding>& bindings, std::vector<Row>& rows);
    // Reads the values of the wanted ones among rows of selectKeys.
    std::optional<StoreError> fillRows(const Entity& entity, const QString& where, const std::vector<Binding>& bindings,
                                       const QBitArray& only, const std::vector<bool>& wanted, std::vector<Row>& rows);
    void recordHistory(const StoreWrite& changes, const WriteOutcome& outcome);
    // Within a transaction begun already.
    bool putMetadata(const QHash<QString, QString>& values, const QStringList& removals);
};

QString SqliteStore::Impl::identifierIn(sqlite3* connection)
{
    Statement read(connection, QStringLiteral("SELECT value FROM Z_META WHERE key = 'uuid'"));
    if (read.ok() && sqlite3_step(read.get()) == SQLITE_ROW)
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0)));
    return {};
}

std::optional<StoreError> SqliteStore::Impl::placeChecked(FileNumber& found) const
{
    const QString& path = description.path;
    struct stat status {};
    // A folder that is gone was moved or renamed: one that cannot be reached fails otherwise.
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &status) != 0 ||
        ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT ? missing(path) : unreachable(path, qt_error_string(errno));
    found = {status.st_dev, status.st_ino};
    return std::nullopt;
}

std::optional<StoreError> SqliteStore::Impl::mainFileChecked() const
{
    const QString& path = description.path;
    QUrl uri = QUrl::fromLocalFile(path);
    uri.setQuery(QStringLiteral("mode=ro&immutable=1"));
    sqlite3* alone = nullptr;
    openFileConnection(path, uri.toString(QUrl::FullyEncoded), alone,
                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    const auto closeAlone = qScopeGuard([&] { sqlite3_close_v2(alone); });
    Statement shape(alone, QStringLiteral("SELECT (SELECT page_count FROM pragma_page_count), count(*), "
                                          "(SELECT user_version FROM pragma_user_version) FROM sqlite_master"));
    // A main file whose copying back from its log was cut short (the folder dropped meanwhile)
    // reads as damaged alone, and whole with its log, which began on it: what the log holds (the
    // store's identifier and mark, looked at next) tells whose it is.
    const auto readAsDamaged = [&]() -> std::optional<StoreError> {
        if ((sqlite3_errcode(alone) & 0xff) != SQLITE_CORRUPT)
            return replaced(path);
        const auto count = saveCountIn(path);
        const bool copyingCutShort = count && WriteAheadLog::firstPageNumberAtStart(path, saveCountOffset) &&
                                     !olderThanItsLog(path, *count);
        if (copyingCutShort)
            return std::nullopt;
        return replaced(path);
    };
    if (!shape.ok() || sqlite3_step(shape.get()) != SQLITE_ROW) {
        const int code = alone ? sqlite3_errcode(alone) & 0xff : SQLITE_CANTOPEN;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            return readAsDamaged();
        return unreachable(path, alone ? QString::fromUtf8(sqlite3_errmsg(alone)) : QStringLiteral("cannot open"));
    }
    // A store's main file holds its first page from the start, and its tables once its log was
    // first copied back into it.
    if (sqlite3_column_int64(shape.get(), 0) == 0)
        return replaced(path);
    if (sqlite3_column_int64(shape.get(), 1) > 0) {
        const QString found = identifierIn(alone);
        if (found.isEmpty())
            return readAsDamaged();
        if (found != identifier)
            return replaced(path);
    }
    if (olderThanItsLog(path, quint32(sqlite3_column_int64(shape.get(), 2))))
        return replaced(path);
    return std::nullopt;
}

std::optional<StoreError> SqliteStore::Impl::openChecked(sqlite3*& connection, bool writing, FileNumber* number,
                                                         QString* foundMark) const
{
    // Another file in the store's place is not even opened: the store's own log beside it would
    // be read as part of it.
    FileNumber before;
    if (auto wrong = placeChecked(before))
        return wrong;
    // The file that the store's working connections have open is its own, as the file system
    // numbers files while they stay open: what a file holds is looked at only when they broke (a
    // file opened anew) or when another file is at the store's path.
    const bool theOpenFile = !lost && before == fileNumber;
    if (!theOpenFile)
        if (auto wrong = mainFileChecked())
            return wrong;
    const QString& path = description.path;
    sqlite3* fresh = nullptr;
    bool opened = false;
    if (writing && readOnly.isEmpty()) {
        // Without creating: a file that is gone is not made anew in its place.
        opened = openFileConnection(path, path, fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX) == SQLITE_OK;
        if (opened) {
            sqlite3_busy_timeout(fresh, kBusyTimeoutMs);
            sqlite3_extended_result_codes(fresh, 1);
            sqlite3_create_function_v2(fresh, "objects_fold", 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
                                       foldFunction, nullptr, nullptr, nullptr);
            sqlite3_exec(fresh, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        }
    } else {
        opened = openReader(fresh);
    }
    const QString found = opened ? identifierIn(fresh) : QString();
    const bool marked = !theOpenFile && readOnly.isEmpty();
    const QString ownFound = marked && !found.isEmpty() ? markIn(fresh) : QString();
    std::optional<StoreError> failure;
    if (found.isEmpty()) {
        const int code = fresh ? sqlite3_extended_errcode(fresh) & 0xff : SQLITE_CANTOPEN;
        const QString why = fresh ? QString::fromUtf8(sqlite3_errmsg(fresh)) : QStringLiteral("cannot open");
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            failure = replaced(path);
        else if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            failure = inUse(path, why);
        else
            failure = unreachable(path, why);
    } else if (found != identifier || (marked && !ownMark(ownFound))) {
        // A mark that could not be read is not a mark: the folder may have dropped meanwhile.
        const int code = sqlite3_extended_errcode(fresh) & 0xff;
        failure = found == identifier && ownFound.isEmpty() && code != SQLITE_OK && code != SQLITE_DONE &&
                          code != SQLITE_ROW
                      ? unreachable(path, QString::fromUtf8(sqlite3_errmsg(fresh)))
                      : replaced(path);
    }
    // What was read must have been the file still there.
    FileNumber after;
    if (!failure)
        failure = placeChecked(after);
    if (!failure && after != before)
        failure = replaced(path);
    if (failure) {
        if (opened)
            sqlite3_db_config(fresh, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close_v2(fresh);
        return failure;
    }
    connection = fresh;
    if (number)
        *number = after;
    if (foundMark)
        *foundMark = ownFound;
    return std::nullopt;
}

bool SqliteStore::Impl::movedAway() const
{
    return numberOf(description.path) != fileNumber;
}

QString SqliteStore::Impl::markIn(sqlite3* connection) const
{
    Statement read(connection, QStringLiteral("SELECT mark FROM Z_MARK WHERE writer = ?"));
    const QByteArray name = writer.toUtf8();
    sqlite3_bind_text(read.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    if (read.ok() && sqlite3_step(read.get()) == SQLITE_ROW)
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0)));
    return {};
}

bool SqliteStore::Impl::ownMark(const QString& found) const
{
    std::lock_guard lock(markMutex);
    return !found.isEmpty() && (found == mark || unsureMarks.contains(found));
}

void SqliteStore::Impl::markFound(const QString& found)
{
    std::lock_guard lock(markMutex);
    mark = found;
    pendingMark.clear();
    unsureMarks.clear();
}

bool SqliteStore::Impl::beginWriting()
{
    return exec(QStringLiteral("BEGIN IMMEDIATE")) && stampMark();
}

void SqliteStore::Impl::abandonWriting()
{
    exec(QStringLiteral("ROLLBACK"));
    std::lock_guard lock(markMutex);
    unsureMarks.remove(pendingMark);
    pendingMark.clear();
}

bool SqliteStore::Impl::stampMark()
{
    if (!countSave())
        return false;
    const QString next = newMark();
    {
        std::lock_guard lock(markMutex);
        // A mark of this transaction stamped before (a second stamp of one save) never commits.
        unsureMarks.remove(pendingMark);
        pendingMark = next;
        unsureMarks.insert(next);
    }
    sqlite3_stmt* write = prepared(QStringLiteral("INSERT OR REPLACE INTO Z_MARK(writer, mark) VALUES (?, ?)"));
    const QByteArray name = writer.toUtf8(), value = next.toUtf8();
    sqlite3_bind_text(write, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(write, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    const bool written = write && sqlite3_step(write) == SQLITE_DONE;
    if (write)
        sqlite3_reset(write);
    return written;
}

bool SqliteStore::Impl::countSave()
{
    // Kept on the file's first page, which each save thereby writes into the log first of all
    // its pages: the log's first page says what count the main file had when the log began.
    Statement read(db, QStringLiteral("SELECT user_version FROM pragma_user_version"));
    if (!read.ok() || sqlite3_step(read.get()) != SQLITE_ROW)
        return false;
    const auto next = qint32(quint32(sqlite3_column_int64(read.get(), 0)) + 1);
    return exec(QStringLiteral("PRAGMA user_version = %1").arg(next));
}

bool SqliteStore::Impl::commitWriting()
{
    if (!exec(QStringLiteral("COMMIT"))) {
        // The commit may be on the disk all the same: opening the file anew tells, and its mark
        // stays the store's own until then.
        if (meansLostFiles(sqlite3_extended_errcode(db)))
            lost = true;
        std::lock_guard lock(markMutex);
        pendingMark.clear();
        return false;
    }
    markFound(pendingMark);
    return true;
}

bool SqliteStore::Impl::stampOpeningMark()
{
    // The mark tells this store its own file for as long as the store is open, which a power
    // cut ends too: its commit need not wait for the disk, as every opening of a library would
    // wait otherwise. The next save's commit takes it to the disk with its own pages.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    const bool stamped = beginWriting() && commitWriting();
    if (!stamped)
        abandonWriting();
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
    return stamped;
}

void SqliteStore::Impl::forgetMark()
{
    if (!db || lost || !readOnly.isEmpty() || movedAway())
        return;
    // Not waiting long for another program's save: a mark left behind is only a row.
    sqlite3_busy_timeout(db, StoreRecovery::checkBudgetMs);
    // Nor for the disk: a mark outlives neither the store that wrote it nor a power cut.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    sqlite3_stmt* remove = prepared(QStringLiteral("DELETE FROM Z_MARK WHERE writer = ?"));
    const QByteArray name = writer.toUtf8();
    sqlite3_bind_text(remove, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    if (remove)
        sqlite3_step(remove);
}

void SqliteStore::Impl::closeAll()
{
    if (db)
        closeConnection(db, statements);
    if (reader)
        closeConnection(reader, readStatements);
    db = reader = nullptr;
    for (Snapshot* snapshot : std::as_const(pins->live))
        if (snapshot->db_) {
            closeConnection(snapshot->db_, snapshot->statements_);
            snapshot->db_ = nullptr;
        }
}

std::optional<StoreError> SqliteStore::Impl::recover()
{
    std::lock_guard reading(readMutex);
    std::lock_guard pinned(pins->mutex);
    // Another thread may have done it meanwhile.
    if (!lost)
        return std::nullopt;
    closeAll();
    FileNumber number;
    QString found;
    std::optional<StoreError> failure = openChecked(db, true, &number, &found);
    if (!failure)
        failure = openChecked(reader, false);
    if (failure) {
        closeAll();
        closedBecause = failure;
        return failure;
    }
    closedBecause.reset();
    fileNumber = number;
    // The file may hold the mark of a commit whose outcome was not learnt: it was made. The mark
    // is the one checked as the file was opened: read again, it might not be read at all.
    markFound(found);
    dataVersion = integer(QStringLiteral("PRAGMA data_version"));
    lost = false;
    return std::nullopt;
}

void SqliteStore::Impl::reopenForReading(std::unique_lock<std::mutex>& lock)
{
    if (lost) {
        // The save lock comes before the read lock.
        lock.unlock();
        {
            std::lock_guard saving(mutex);
            recover();
        }
        lock.lock();
    }
    if (Snapshot* snapshot = closedSnapshotHere(); snapshot && !lost)
        reopenSnapshot(*snapshot);
}

void SqliteStore::Impl::reopenSnapshot(Snapshot& snapshot)
{
    std::lock_guard pinned(pins->mutex);
    // Failing, it stays closed: the read fails, saying why.
    if (snapshot.db_ || openChecked(snapshot.db_, false))
        return;
    if (snapshot.begin()) {
        closeConnection(snapshot.db_, snapshot.statements_);
        snapshot.db_ = nullptr;
    }
}

SqliteStore::SqliteStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{
}
SqliteStore::~SqliteStore() = default;

const QString& SqliteStore::identifier() const
{
    return impl_->identifier;
}

bool SqliteStore::ownsLink(const Entity& entity, const Relationship& relationship)
{
    return linkTable(entity, relationship).ownerSide;
}

std::unique_ptr<SqliteStore> SqliteStore::open(const StoreDescription& description, const Model& model,
                                               const QStringList& entities, std::optional<StoreError>& error)
{
    return openFile(description, model, entities, error, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

std::unique_ptr<SqliteStore> SqliteStore::openFile(const StoreDescription& description, const Model& model,
                                                   const QStringList& entities, std::optional<StoreError>& error,
                                                   const QString& identifierIfNew)
{
    const QString path = description.path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A store that cannot be written is read as it is, and nothing about it may be mended.
    if (const QString what = unwritable(path); !what.isEmpty())
        return openReadOnly(description, model, entities, error, what);
    if (const QString damaged = interruptedRepair(path); !damaged.isEmpty())
        return salvage(description, model, entities, QStringLiteral("its repair was cut short"), error, damaged);
    // Refused as while the store is open: it would read as damaged, and what was set aside and
    // made anew would leave out the saves of the newer main file that the log began on.
    if (const auto count = saveCountIn(path); count && olderThanItsLog(path, *count)) {
        error = replaced(path);
        return nullptr;
    }
    std::optional<StoreError> logDamage;
    if (const QString damage = WriteAheadLog::damage(path); !damage.isEmpty()) {
        logDamage = keepDamagedLog(path, damage);
        if (logDamage->code != StoreError::LogDamaged) {
            error = logDamage;
            return nullptr;
        }
        qCWarning(lcObjects).noquote() << logDamage->message;
    }
    if (const QString problem = checkFile(path); !problem.isEmpty())
        return salvage(description, model, entities, problem, error);
    const bool existed = QFileInfo(path).size() > 0;

    auto impl = std::make_unique<Impl>();
    impl->model = &model;
    impl->description = description;
    impl->entities = entities;
    // A file found damaged is closed as it is: no checkpoint writes into it on the way out.
    const auto close = [&] {
        sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        impl.reset();
    };
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (openFileConnection(path, path, impl->db, flags) != SQLITE_OK) {
        error = StoreError{StoreError::OpenFailed,
                           QStringLiteral("Cannot open the store %1: %2").arg(path, impl->lastError()),
                           {{QStringLiteral("path"), path}}};
        return nullptr;
    }
    if (sqlite3_db_readonly(impl->db, "main") == 1) {
        close();
        return openReadOnly(description, model, entities, error, QStringLiteral("the file"));
    }
    // Reading waits for another program's lock only briefly here: a file it holds for itself
    // is said to be in use, not waited for.
    sqlite3_busy_timeout(impl->db, StoreRecovery::checkBudgetMs);
    sqlite3_extended_result_codes(impl->db, 1);
    sqlite3_create_function_v2(impl->db, "objects_fold", 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr, foldFunction,
                               nullptr, nullptr, nullptr);

    const int rc = sqlite3_exec(impl->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT) {
        close();
        return salvage(description, model, entities, QStringLiteral("the file is not a store"), error);
    }
    if (StoreRecovery::meansInUse(rc)) {
        error = inUse(path, impl->lastError());
        close();
        return nullptr;
    }
    // Every commit reaches the disk before save() returns: a power cut loses no save.
    impl->exec(QStringLiteral("PRAGMA synchronous=FULL"));

    // A file damaged inside (not cut short) opens like a sound one, and then every read of
    // a damaged page fails: check it before anything is read or written.
    if (existed) {
        if (const auto checked = StoreRecovery::quickCheck(impl->db); !checked) {
            close();
            if (checked.error().code == StoreRecovery::inUse) {
                error = inUse(path, checked.error().message);
                return nullptr;
            }
            return salvage(description, model, entities, checked.error().message, error);
        }
    }
    sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);

    QString identifier;
    if (auto failure = impl->setUp(identifierIfNew, identifier)) {
        if (failure->code == StoreError::NotADatabase) {
            close();
            return salvage(description, model, entities, failure->message, error);
        }
        error = failure;
        return nullptr;
    }
    impl->identifier = identifier;
    impl->fileNumber = numberOf(path).value_or(FileNumber{});
    impl->dataVersion = impl->integer(QStringLiteral("PRAGMA data_version"));
    if (!openReadConnection(path, impl->reader)) {
        error = unreadable(path);
        return nullptr;
    }
    error = logDamage;
    return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(impl)));
}

std::unique_ptr<SqliteStore> SqliteStore::openReadOnly(const StoreDescription& description, const Model& model,
                                                       const QStringList& entities, std::optional<StoreError>& error,
                                                       const QString& what)
{
    const QString path = description.path;
    error = readOnly(path, what, false);
    if (QFileInfo(path).size() == 0)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->model = &model;
    impl->description = description;
    impl->entities = entities;
    impl->readOnly = what;
    if (!impl->openReader(impl->db) || !impl->openReader(impl->reader))
        return nullptr;
    sqlite3_extended_result_codes(impl->db, 1);
    QString identifier;
    if (auto failure = impl->readIdentifier(identifier)) {
        error = failure;
        return nullptr;
    }
    impl->identifier = identifier;
    impl->fileNumber = numberOf(path).value_or(FileNumber{});
    impl->dataVersion = impl->integer(QStringLiteral("PRAGMA data_version"));
    error = readOnly(path, what, true);
    return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(impl)));
}

std::optional<StoreError> SqliteStore::Impl::readIdentifier(QString& found)
{
    const QString path = description.path;
    QHash<QString, QString> meta;
    {
        Statement read(db, QStringLiteral("SELECT key, value FROM Z_META"));
        while (read.ok() && sqlite3_step(read.get()) == SQLITE_ROW)
            meta.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0))),
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 1))));
    }
    if (meta.value(QStringLiteral("model")) != model->name())
        return StoreError{StoreError::WrongModel,
                          QStringLiteral("The file %1 is no store of the model %2").arg(path, model->name()),
                          {{QStringLiteral("path"), path}}};
    // A store of another version would need its tables brought in line, which writes.
    if (meta.value(QStringLiteral("version")).toInt() != model->version())
        return StoreError{StoreError::NewerVersion,
                          QStringLiteral("The store %1 was written by another version (%2) of the model %3 and cannot "
                                         "be brought in line, as it cannot be written")
                              .arg(path, meta.value(QStringLiteral("version")), model->name()),
                          {{QStringLiteral("path"), path}}};
    found = meta.value(QStringLiteral("uuid"));
    if (found.isEmpty())
        return StoreError{StoreError::OpenFailed, QStringLiteral("The store %1 has no identifier").arg(path),
                          {{QStringLiteral("path"), path}}};
    return std::nullopt;
}

std::unique_ptr<SqliteStore> SqliteStore::salvage(const StoreDescription& description, const Model& model,
                                                  const QStringList& entities, const QString& damage,
                                                  std::optional<StoreError>& error, QString damaged)
{
    const QString path = description.path;
    if (damaged.isEmpty()) {
        damaged = asideName(path, QStringLiteral("damaged"));
        if (!recordRepair(path, damaged) || !moveAside(path, damaged)) {
            QFile::remove(repairRecord(path));
            error = StoreError{
                StoreError::NotADatabase,
                QStringLiteral("The store %1 is damaged (%2) and could not be moved aside").arg(path, damage),
                {{QStringLiteral("path"), path}}};
            return nullptr;
        }
    }
    const auto rebuilt = rebuild(description, model, entities, damaged);
    QFile::remove(repairRecord(path));
    if (!rebuilt) {
        error = StoreError{StoreError::NotADatabase,
                           QStringLiteral("Cannot open the store %1: %2, and nothing could be read of it (%3); it "
                                          "was moved to %4")
                               .arg(path, damage, rebuilt.error().message, damaged),
                           {{QStringLiteral("path"), path}, {QStringLiteral("movedTo"), damaged}}};
        return nullptr;
    }
    auto store = openFile(description, model, entities, error, QString());
    if (!store)
        return nullptr;
    QStringList kept;
    for (const QString& entity : entities)
        kept << QStringLiteral("%1 %2").arg(rebuilt->objects.value(entity).toLongLong()).arg(entity);
    error = StoreError{StoreError::Salvaged,
                       QStringLiteral("The store %1 was damaged (%2). What could still be read (%3) is in a new "
                                      "store; the damaged file was kept as %4")
                           .arg(path, damage, kept.join(QStringLiteral(", ")), damaged),
                       {{QStringLiteral("path"), path},
                        {QStringLiteral("movedTo"), damaged},
                        {QStringLiteral("rows"), rebuilt->salvage.rows},
                        {QStringLiteral("objects"), rebuilt->objects},
                        {QStringLiteral("damagedRegions"), rebuilt->salvage.damagedRegions}}};
    return store;
}

Result<SqliteStore::Rebuilt> SqliteStore::rebuild(const StoreDescription& description, const Model& model,
                                                  const QStringList& entities, const QString& damaged)
{
    // A file whose header is damaged or that was cut short is read through a copy with a
    // header the engine accepts; the damaged file itself is only ever read.
    const QString mended = damaged + QStringLiteral(".mended");
    // Reading a file in log mode makes an empty log and index beside it: those go after, a
    // log that came with the damaged file stays.
    QStringList companions;
    for (const char* suffix : kCompanions)
        if (!QFile::exists(damaged + QLatin1String(suffix)))
            companions << damaged + QLatin1String(suffix);
    const auto dropScratch = qScopeGuard([&] {
        removeWithCompanions(mended);
        for (const QString& made : std::as_const(companions))
            QFile::remove(made);
    });
    QString source = damaged;
    if (!StoreRecovery::readable(damaged)) {
        if (const auto written = StoreRecovery::copyWithSoundHeader(damaged, mended); !written)
            return written.error();
        source = mended;
    }
    StoreDescription fresh = description;
    fresh.path = repairTarget(description.path);
    removeWithCompanions(fresh.path);
    // The new file keeps the old identifier, so that links to the objects it saves still work.
    QString identifier = StoreRecovery::storeIdentifier(source);
    if (identifier.isEmpty())
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::optional<StoreError> failure;
    auto store = openFile(fresh, model, entities, failure, identifier);
    if (!store)
        return Error{failure ? failure->message : QStringLiteral("no new store")};
    const auto copied = StoreRecovery::copyReadableRows(source, store->impl_->db);
    QVariantMap objects;
    if (copied) {
        store->impl_->dropDanglingReferences();
        for (const QString& entity : entities)
            objects.insert(entity, store->impl_->integer(QStringLiteral("SELECT count(*) FROM %1").arg(tableName(entity))));
    }
    // Closing folds the new file's log into it: it is complete on disk before it moves.
    store.reset();
    if (!copied) {
        removeWithCompanions(fresh.path);
        return copied.error();
    }
    if (std::rename(QFile::encodeName(fresh.path).constData(), QFile::encodeName(description.path).constData()) != 0) {
        removeWithCompanions(fresh.path);
        return Error{QStringLiteral("the repaired store could not take the file's place")};
    }
    syncFolderOf(description.path);
    return Rebuilt{*copied, objects};
}

// After a salvage: relationships to rows that could not be read are dropped, and the rows
// that their lost owner would have taken with it when deleted go as well.
void SqliteStore::Impl::dropDanglingReferences()
{
    // A removed row can leave references to itself dangling in turn: repeat until none is left.
    for (int pass = 0; pass <= entities.size(); ++pass) {
        const qint64 before = sqlite3_total_changes64(db);
        dropDanglingReferencesOnce();
        if (sqlite3_total_changes64(db) == before)
            return;
    }
}

void SqliteStore::Impl::dropDanglingReferencesOnce()
{
    for (const QString& name : std::as_const(entities)) {
        const Entity& entity = *model->entityNamed(name);
        for (const auto& relationship : entity.relationships()) {
            if (!entities.contains(relationship.destination))
                continue;
            const QString target = tableName(relationship.destination);
            if (!relationship.toMany) {
                const Entity* owner = model->entityNamed(relationship.destination);
                const Relationship* inverse = owner ? owner->relationship(relationship.inverse) : nullptr;
                const bool cascaded = inverse && inverse->deleteRule == DeleteRule::Cascade;
                const QString column = relationshipColumn(relationship.name);
                const QString dangling =
                    QStringLiteral("%1 IS NOT NULL AND %1 NOT IN (SELECT pk FROM %2)").arg(column, target);
                exec(cascaded
                         ? QStringLiteral("DELETE FROM %1 WHERE %2").arg(tableName(name), dangling)
                         : QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %3").arg(tableName(name), column, dangling));
            } else if (isManyToMany(*model, relationship) && linkTable(entity, relationship).ownerSide) {
                exec(QStringLiteral("DELETE FROM %1 WHERE a NOT IN (SELECT pk FROM %2) OR b NOT IN (SELECT pk FROM %3)")
                         .arg(linkTable(entity, relationship).name, tableName(name), target));
            }
        }
    }
}

std::optional<StoreError> SqliteStore::Impl::setUp(const QString& identifierIfNew, QString& found)
{
    const QString path = description.path;
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        const int code = sqlite3_errcode(db) & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            return StoreError{StoreError::NotADatabase, QStringLiteral("the file is not a store"), {}};
        if (StoreRecovery::meansInUse(code))
            return inUse(path, lastError());
        return StoreError{StoreError::OpenFailed,
                          QStringLiteral("Cannot open the store %1: %2").arg(path, lastError()),
                          {{QStringLiteral("path"), path}}};
    }
    const auto fail = [&](StoreError::Code code, const QString& message) {
        const int sqliteCode = sqlite3_errcode(db) & 0xff;
        exec(QStringLiteral("ROLLBACK"));
        if (sqliteCode == SQLITE_NOTADB || sqliteCode == SQLITE_CORRUPT)
            code = StoreError::NotADatabase;
        else if (StoreRecovery::meansInUse(sqliteCode))
            code = StoreError::InUse;
        return StoreError{code, message, {{QStringLiteral("path"), path}}};
    };
    {
        // A database of some other program is not ours to add tables to.
        Statement tables(
            db, QStringLiteral("SELECT count(*), sum(name = 'Z_META') FROM sqlite_master WHERE type = 'table'"));
        if (!tables.ok() || sqlite3_step(tables.get()) != SQLITE_ROW)
            return fail(StoreError::OpenFailed, QStringLiteral("Cannot read the store %1: %2").arg(path, lastError()));
        if (sqlite3_column_int(tables.get(), 0) > 0 && sqlite3_column_int(tables.get(), 1) == 0)
            return fail(StoreError::WrongModel, QStringLiteral("The file %1 is a database of another kind").arg(path));
    }
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Z_META(key TEXT PRIMARY KEY, value)")) ||
        !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Z_SEQUENCE(entity TEXT PRIMARY KEY, max INTEGER NOT NULL)")) ||
        !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Z_TRANSACTION(token INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "author TEXT, time INTEGER)")) ||
        !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Z_CHANGE(token INTEGER NOT NULL, kind INTEGER NOT NULL, "
                             "entity TEXT NOT NULL, pk INTEGER NOT NULL, keys TEXT)")) ||
        !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Z_MARK(writer TEXT PRIMARY KEY, mark TEXT NOT NULL) "
                             "WITHOUT ROWID")))
        return fail(StoreError::OpenFailed, QStringLiteral("Cannot prepare the store %1: %2").arg(path, lastError()));

    QHash<QString, QString> meta;
    {
        Statement read(db, QStringLiteral("SELECT key, value FROM Z_META"));
        while (read.ok() && sqlite3_step(read.get()) == SQLITE_ROW)
            meta.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0))),
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 1))));
    }
    if (meta.contains(QStringLiteral("model")) && meta.value(QStringLiteral("model")) != model->name())
        return fail(StoreError::WrongModel, QStringLiteral("The store %1 belongs to the model %2, not %3")
                                                .arg(path, meta.value(QStringLiteral("model")), model->name()));
    if (meta.value(QStringLiteral("version")).toInt() > model->version())
        return fail(StoreError::NewerVersion,
                    QStringLiteral("The store %1 was written by a newer version (%2) of the model %3")
                        .arg(path, meta.value(QStringLiteral("version")), model->name()));
    found = meta.value(QStringLiteral("uuid"), identifierIfNew);
    if (auto failure = createTables())
        return fail(failure->code, failure->message);

    const auto setMeta = [&](const QString& key, const QString& value) {
        Statement write(db, QStringLiteral("INSERT OR REPLACE INTO Z_META(key, value) VALUES (?, ?)"));
        const QByteArray k = key.toUtf8(), v = value.toUtf8();
        sqlite3_bind_text(write.get(), 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(write.get(), 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return write.ok() && sqlite3_step(write.get()) == SQLITE_DONE;
    };
    const QHash<QString, QString> wanted{{QStringLiteral("uuid"), found},
                                         {QStringLiteral("model"), model->name()},
                                         {QStringLiteral("version"), QString::number(model->version())}};
    bool written = true;
    for (auto it = wanted.cbegin(); it != wanted.cend() && written; ++it)
        written = meta.value(it.key()) == it.value() || setMeta(it.key(), it.value());
    // A store that holds all it needs writes nothing here: only its mark, on its own.
    if (!written || !exec(QStringLiteral("COMMIT")) || !stampOpeningMark())
        return fail(StoreError::OpenFailed, QStringLiteral("Cannot prepare the store %1: %2").arg(path, lastError()));
    return std::nullopt;
}

// Creates what is missing: tables of new entities, columns of new attributes and
// relationships (with their defaults), tables of many-to-many relationships.
std::optional<StoreError> SqliteStore::Impl::createTables()
{
    const auto failure = [&] {
        return StoreError{StoreError::OpenFailed,
                          QStringLiteral("Cannot prepare the store %1: %2").arg(description.path, lastError()),
                          {}};
    };
    for (const QString& name : std::as_const(entities)) {
        const Entity& entity = *model->entityNamed(name);
        const QString table = tableName(name);
        if (!exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1(pk INTEGER PRIMARY KEY, opt INTEGER NOT NULL DEFAULT 1)")
                    .arg(table)))
            return failure();
        QSet<QString> existing;
        {
            Statement info(db, QStringLiteral("PRAGMA table_info(%1)").arg(table));
            while (info.ok() && sqlite3_step(info.get()) == SQLITE_ROW)
                existing.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1))));
        }
        for (const auto& attribute : entity.attributes()) {
            if (existing.contains(QStringLiteral("a_") + attribute.name))
                continue;
            QString column = attributeColumn(attribute.name) + QLatin1Char(' ') + sqlType(attribute.type);
            if (!attribute.isOptional())
                column += QStringLiteral(" NOT NULL DEFAULT ") + defaultLiteral(attribute);
            if (!exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, column)))
                return failure();
        }
        for (const auto& attribute : entity.attributes())
            if (attribute.indexed && !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"I_%1_%2\" ON %3(%4)")
                                               .arg(name, attribute.name, table, attributeColumn(attribute.name))))
                return failure();
        for (const auto& relationship : entity.relationships()) {
            if (relationship.toMany) {
                if (!isManyToMany(*model, relationship))
                    continue;
                const LinkTable link = linkTable(entity, relationship);
                if (!link.ownerSide)
                    continue;
                const QString index = QString(link.name).replace(QLatin1Char('"'), QString()) + QStringLiteral("_b");
                if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(a INTEGER NOT NULL, b INTEGER NOT NULL, "
                                         "PRIMARY KEY(a, b)) WITHOUT ROWID")
                              .arg(link.name)) ||
                    !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON %2(b)").arg(index, link.name)))
                    return failure();
                continue;
            }
            if (existing.contains(QStringLiteral("r_") + relationship.name))
                continue;
            const QString column = relationshipColumn(relationship.name);
            if (!exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER").arg(table, column)) ||
                !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"Z_%1_%2\" ON %3(%4)")
                          .arg(name, relationship.name, table, column)))
                return failure();
        }
    }
    return std::nullopt;
}

std::optional<Row> SqliteStore::loadRow(const Entity& entity, qint64 key)
{
    auto rows = loadRows(entity, {key});
    return rows.front();
}

std::vector<std::optional<Row>> SqliteStore::loadRows(const Entity& entity, const QVector<qint64>& keys)
{
    std::unique_lock lock(impl_->readMutex);
    std::vector<std::optional<Row>> rows(size_t(keys.size()));
    if (!impl_->entities.contains(entity.name()))
        return rows;
    impl_->readAgainIfLost(lock, [&] {
        sqlite3_stmt* stmt = impl_->preparedRead(QStringLiteral("SELECT %1 FROM %2 t WHERE t.pk = ?")
                                                     .arg(impl_->selectColumns(entity), tableName(entity.name())));
        if (!stmt)
            return false;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, keys[i]);
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW)
                rows[size_t(i)] = impl_->readRow(stmt, entity);
            else if (rc != SQLITE_DONE)
                return false;
        }
        sqlite3_reset(stmt);
        return true;
    });
    return rows;
}

QVariant SqliteStore::loadAttribute(const Entity& entity, int attribute, qint64 key)
{
    std::unique_lock lock(impl_->readMutex);
    const Attribute& a = entity.attributes()[size_t(attribute)];
    QVariant value;
    impl_->readAgainIfLost(lock, [&] {
        sqlite3_stmt* stmt = impl_->preparedRead(
            QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?").arg(attributeColumn(a.name), tableName(entity.name())));
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt, 1, key);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            value = columnValue(stmt, 0, a);
        sqlite3_reset(stmt);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    });
    return value;
}

QSet<qint64> SqliteStore::loadMembers(const Entity& entity, int relationship, qint64 key)
{
    std::unique_lock lock(impl_->readMutex);
    const Relationship& r = entity.relationships()[size_t(relationship)];
    QString sql;
    if (isManyToMany(*impl_->model, r)) {
        const LinkTable link = linkTable(entity, r);
        sql = link.ownerSide ? QStringLiteral("SELECT b FROM %1 WHERE a = ?").arg(link.name)
                             : QStringLiteral("SELECT a FROM %1 WHERE b = ?").arg(link.name);
    } else {
        sql = QStringLiteral("SELECT pk FROM %1 WHERE %2 = ?")
                  .arg(tableName(r.destination), relationshipColumn(r.inverse));
    }
    QSet<qint64> keys;
    if (!impl_->entities.contains(r.destination))
        return keys;
    impl_->readAgainIfLost(lock, [&] {
        keys.clear();
        sqlite3_stmt* stmt = impl_->preparedRead(sql);
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt, 1, key);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            keys.insert(sqlite3_column_int64(stmt, 0));
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    });
    return keys;
}

std::optional<StoreError> SqliteStore::Impl::compile(const Entity& entity, const Predicate::Node& node, QString& sql,
                                                     std::vector<Binding>& bindings) const
{
    using Kind = Predicate::Node::Kind;
    using Op = Predicate::Op;
    const auto invalid = [&](const QString& key) {
        return StoreError{StoreError::InvalidRequest,
                          QStringLiteral("The entity %1 has no key %2 usable here").arg(entity.name(), key),
                          {}};
    };
    const auto comparison = [](Op op) {
        switch (op) {
        case Op::Equal:
            return QStringLiteral("=");
        case Op::NotEqual:
            return QStringLiteral("<>");
        case Op::Less:
            return QStringLiteral("<");
        case Op::LessOrEqual:
            return QStringLiteral("<=");
        case Op::Greater:
            return QStringLiteral(">");
        case Op::GreaterOrEqual:
            return QStringLiteral(">=");
        default:
            return QStringLiteral("=");
        }
    };
    switch (node.kind) {
    case Kind::True:
        sql += QStringLiteral("1");
        return std::nullopt;
    case Kind::False:
        sql += QStringLiteral("0");
        return std::nullopt;
    case Kind::And:
    case Kind::Or: {
        sql += QLatin1Char('(');
        for (size_t i = 0; i < node.children.size(); ++i) {
            if (i)
                sql += node.kind == Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
            if (auto error = compile(entity, *node.children[i], sql, bindings))
                return error;
        }
        sql += QLatin1Char(')');
        return std::nullopt;
    }
    case Kind::Not:
        sql += QStringLiteral("NOT (");
        if (auto error = compile(entity, *node.children.front(), sql, bindings))
            return error;
        sql += QLatin1Char(')');
        return std::nullopt;
    case Kind::Member:
    case Kind::Count: {
        const Relationship* r = entity.relationship(node.key);
        if (!r || !r->toMany)
            return invalid(node.key);
        QString members, memberKey;
        if (isManyToMany(*model, *r)) {
            const LinkTable link = linkTable(entity, *r);
            memberKey = link.ownerSide ? QStringLiteral("b") : QStringLiteral("a");
            members = link.ownerSide ? QStringLiteral("SELECT b AS k FROM %1 WHERE a = t.pk").arg(link.name)
                                     : QStringLiteral("SELECT a AS k FROM %1 WHERE b = t.pk").arg(link.name);
        } else {
            memberKey = QStringLiteral("pk");
            members = QStringLiteral("SELECT pk AS k FROM %1 WHERE %2 = t.pk")
                          .arg(tableName(r->destination), relationshipColumn(r->inverse));
        }
        if (!entities.contains(r->destination)) {
            sql +=
                node.kind == Kind::Member ? QStringLiteral("0") : QStringLiteral("(0 %1 ?)").arg(comparison(node.op));
            if (node.kind == Kind::Count)
                bindings.push_back({node.value, AttributeType::Integer16});
            return std::nullopt;
        }
        if (node.kind == Kind::Member) {
            // One look-up in the members' index per row, where IN would gather them all first.
            sql += QStringLiteral("EXISTS (%1 AND %2 = ?)").arg(members, memberKey);
            const bool sameStore = node.member.storeIdentifier() == identifier;
            bindings.push_back({sameStore && !node.member.isTemporaryID() ? QVariant(node.member.key()) : QVariant(-1),
                                AttributeType::Double});
            return std::nullopt;
        }
        sql += QStringLiteral("((SELECT count(*) FROM (%1)) %2 ?)").arg(members, comparison(node.op));
        bindings.push_back({node.value, AttributeType::Double});
        return std::nullopt;
    }
    case Kind::OneOf: {
        // The keys go as one bound list, however many there are.
        QStringList keys;
        for (const ObjectID& id : node.objects)
            if (id.storeIdentifier() == identifier && !id.isTemporaryID() && id.entityName() == entity.name())
                keys << QString::number(id.key());
        if (keys.isEmpty()) {
            sql += QStringLiteral("0");
            return std::nullopt;
        }
        sql += QStringLiteral("t.pk IN (SELECT value FROM json_each(?))");
        bindings.push_back({QString(QLatin1Char('[') + keys.join(QLatin1Char(',')) + QLatin1Char(']')),
                            AttributeType::String});
        return std::nullopt;
    }
    case Kind::Compare:
        break;
    }

    QString column;
    AttributeType type = AttributeType::String;
    QVariant value = node.value;
    if (const Attribute* a = entity.attribute(node.key)) {
        column = QStringLiteral("t.") + attributeColumn(a->name);
        type = a->type;
    } else if (const Relationship* r = entity.relationship(node.key); r && !r->toMany) {
        column = QStringLiteral("t.") + relationshipColumn(r->name);
        type = AttributeType::Double;
        if (value.isValid()) {
            const auto id = value.value<ObjectID>();
            value = id.storeIdentifier() == identifier && !id.isTemporaryID() ? QVariant(id.key()) : QVariant(-1);
        }
    } else {
        return invalid(node.key);
    }
    const bool absent = !value.isValid() || value.isNull();
    if (absent) {
        if (node.op == Op::Equal)
            sql += column + QStringLiteral(" IS NULL");
        else if (node.op == Op::NotEqual)
            sql += column + QStringLiteral(" IS NOT NULL");
        else
            sql += QStringLiteral("0");
        return std::nullopt;
    }
    QString lhs = column, rhs = QStringLiteral("?");
    const int options = type == AttributeType::String ? node.options : 0;
    if (options) {
        lhs = QStringLiteral("objects_fold(%1, %2)").arg(column).arg(options);
        rhs = QStringLiteral("objects_fold(?, %1)").arg(options);
    }
    if (node.op == Op::Contains || node.op == Op::BeginsWith) {
        if (type != AttributeType::String)
            return invalid(node.key);
        sql += QStringLiteral("(instr(%1, %2) %3)")
                   .arg(lhs, rhs, node.op == Op::Contains ? QStringLiteral("> 0") : QStringLiteral("= 1"));
    } else if (node.op == Op::NotEqual) {
        sql += QStringLiteral("(%1 IS NULL OR %2 <> %3)").arg(column, lhs, rhs);
    } else {
        sql += QStringLiteral("(%1 %2 %3)").arg(lhs, comparison(node.op), rhs);
    }
    bindings.push_back({value, type});
    return std::nullopt;
}

std::optional<StoreError> SqliteStore::fetch(const Entity& entity, const Predicate& predicate, std::vector<Row>& rows,
                                             const std::function<bool(qint64 key)>& known, const QBitArray& attributes)
{
    std::unique_lock lock(impl_->readMutex);
    if (!impl_->entities.contains(entity.name()))
        return std::nullopt;
    QString where;
    std::vector<Binding> bindings;
    if (auto error = impl_->compile(entity, predicate.node(), where, bindings))
        return error;
    const size_t before = rows.size();
    std::optional<StoreError> failure;
    impl_->readAgainIfLost(lock, [&] {
        rows.resize(before);
        failure = impl_->fetchRows(entity, where, bindings, known, attributes, rows);
        return !failure;
    });
    return failure;
}

std::optional<StoreError> SqliteStore::Impl::fetchRows(const Entity& entity, const QString& where,
                                                       const std::vector<Binding>& bindings,
                                                       const std::function<bool(qint64 key)>& known,
                                                       const QBitArray& attributes, std::vector<Row>& rows)
{
    if (!known)
        return selectRows(entity, where, bindings, attributes, rows);
    // What the caller holds loaded needs its key alone: the keys come first, then only the other
    // rows are read.
    if (auto error = selectKeys(entity, where, bindings, rows))
        return error;
    std::vector<bool> wanted(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        wanted[i] = !known(rows[i].key);
    return fillRows(entity, where, bindings, attributes, wanted, rows);
}

sqlite3_stmt* SqliteStore::Impl::preparedFetch(const QString& columns, const Entity& entity, const QString& where,
                                               const std::vector<Binding>& bindings)
{
    sqlite3_stmt* stmt =
        preparedRead(QStringLiteral("SELECT %1 FROM %2 t WHERE %3").arg(columns, tableName(entity.name()), where));
    for (size_t i = 0; stmt && i < bindings.size(); ++i)
        bindValue(stmt, int(i) + 1, bindings[i].value, bindings[i].type);
    return stmt;
}

std::optional<StoreError> SqliteStore::Impl::stepAll(sqlite3_stmt* stmt, const Entity& entity,
                                                     const std::function<void(sqlite3_stmt*)>& each)
{
    const auto failure = [&] {
        return StoreError{StoreError::FetchFailed,
                          QStringLiteral("Cannot fetch %1: %2").arg(entity.name(), lastReadError()),
                          {}};
    };
    if (!stmt)
        return failure();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        each(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        return failure();
    return std::nullopt;
}

std::optional<StoreError> SqliteStore::Impl::selectRows(const Entity& entity, const QString& where,
                                                        const std::vector<Binding>& bindings, const QBitArray& only,
                                                        std::vector<Row>& rows)
{
    return stepAll(preparedFetch(selectColumns(entity, only), entity, where, bindings), entity,
                   [&](sqlite3_stmt* stmt) { rows.push_back(readRow(stmt, entity, only)); });
}

std::optional<StoreError> SqliteStore::Impl::selectKeys(const Entity& entity, const QString& where,
                                                        const std::vector<Binding>& bindings, std::vector<Row>& rows)
{
    // Gathered compactly first: rows are made once their number is known.
    std::vector<std::pair<qint64, qint64>> keys;
    if (auto error = stepAll(preparedFetch(QStringLiteral("t.pk,t.opt"), entity, where, bindings), entity,
                             [&](sqlite3_stmt* stmt) {
                                 keys.emplace_back(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1));
                             }))
        return error;
    rows.reserve(rows.size() + keys.size());
    for (const auto& [key, version] : keys) {
        Row& row = rows.emplace_back();
        row.key = key;
        row.version = version;
    }
    return std::nullopt;
}

std::optional<StoreError> SqliteStore::Impl::fillRows(const Entity& entity, const QString& where,
                                                      const std::vector<Binding>& bindings, const QBitArray& only,
                                                      const std::vector<bool>& wanted, std::vector<Row>& rows)
{
    const auto count = size_t(std::count(wanted.begin(), wanted.end(), true));
    if (count == 0)
        return std::nullopt;
    std::vector<bool> gone(rows.size());
    // A few rows are looked up by key; many are read in one pass over the same query.
    if (count * 8 < rows.size()) {
        sqlite3_stmt* stmt = preparedRead(QStringLiteral("SELECT %1 FROM %2 t WHERE t.pk = ?")
                                              .arg(selectColumns(entity, only), tableName(entity.name())));
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!wanted[i])
                continue;
            gone[i] = true;
            if (stmt)
                sqlite3_bind_int64(stmt, 1, rows[i].key);
            if (auto error = stepAll(stmt, entity, [&](sqlite3_stmt* found) {
                    rows[i] = readRow(found, entity, only);
                    gone[i] = false;
                }))
                return error;
        }
    } else {
        QSet<qint64> keys;
        if (count < rows.size())
            for (size_t i = 0; i < rows.size(); ++i)
                if (wanted[i])
                    keys.insert(rows[i].key);
        std::vector<Row> read;
        read.reserve(count);
        if (auto error = stepAll(preparedFetch(selectColumns(entity, only), entity, where, bindings), entity,
                                 [&](sqlite3_stmt* stmt) {
                                     if (keys.isEmpty() || keys.contains(sqlite3_column_int64(stmt, 0)))
                                         read.push_back(readRow(stmt, entity, only));
                                 }))
            return error;
        // The second pass meets the rows in the first one's order unless the table changed in
        // between; only then are they looked up by key.
        QHash<qint64, size_t> positions;
        size_t next = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!wanted[i])
                continue;
            if (next < read.size() && read[next].key == rows[i].key) {
                rows[i] = std::move(read[next++]);
                continue;
            }
            if (positions.isEmpty())
                for (size_t r = 0; r < read.size(); ++r)
                    positions.insert(read[r].key, r);
            const auto found = positions.constFind(rows[i].key);
            gone[i] = found == positions.constEnd();
            if (!gone[i])
                rows[i] = std::move(read[*found]);
        }
    }
    // A row deleted between the two reads is no longer there; one that came in between was not
    // asked for.
    size_t kept = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (gone[i])
            continue;
        if (kept != i)
            rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
    return std::nullopt;
}

std::optional<StoreError> SqliteStore::begin()
{
    if (!impl_->readOnly.isEmpty())
        return StoreError{StoreError::ReadOnly,
                          QStringLiteral("Cannot save to %1: %2 is read-only, so nothing in it can be changed")
                              .arg(impl_->description.path, impl_->readOnly),
                          {{QStringLiteral("path"), impl_->description.path}}};
    impl_->mutex.lock();
    if (auto error = impl_->readyToWrite()) {
        impl_->mutex.unlock();
        return error;
    }
    // IMMEDIATE takes the write lock up front, so a busy database is waited for here
    // (busy time-out) instead of failing later when a read would have to become a write.
    if (!impl_->beginWriting()) {
        StoreError error = impl_->saveFailure(
            QStringLiteral("Cannot save to %1: %2").arg(impl_->description.path, impl_->lastError()));
        impl_->abandonWriting();
        impl_->mutex.unlock();
        return error;
    }
    return std::nullopt;
}

bool SqliteStore::writerLost() const
{
    return impl_->lost;
}

std::optional<StoreError> SqliteStore::reopen()
{
    std::lock_guard lock(impl_->mutex);
    return impl_->recover();
}

std::optional<StoreError> SqliteStore::Impl::reserveKeys(const QString& entity, int count, qint64& first)
{
    sqlite3_stmt* read = prepared(QStringLiteral("SELECT max FROM Z_SEQUENCE WHERE entity = ?"));
    const QByteArray name = entity.toUtf8();
    sqlite3_bind_text(read, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    qint64 max = 0;
    if (sqlite3_step(read) == SQLITE_ROW)
        max = sqlite3_column_int64(read, 0);
    sqlite3_reset(read);
    if (max == 0) {
        // A store written before the sequence existed, or emptied: never reuse a key.
        Statement highest(db, QStringLiteral("SELECT max(pk) FROM %1").arg(tableName(entity)));
        if (highest.ok() && sqlite3_step(highest.get()) == SQLITE_ROW)
            max = sqlite3_column_int64(highest.get(), 0);
    }
    sqlite3_stmt* write = prepared(QStringLiteral("INSERT OR REPLACE INTO Z_SEQUENCE(entity, max) VALUES (?, ?)"));
    sqlite3_bind_text(write, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(write, 2, max + count);
    const int rc = sqlite3_step(write);
    sqlite3_reset(write);
    if (rc != SQLITE_DONE)
        return saveFailure(lastError());
    first = max + 1;
    return std::nullopt;
}

std::optional<StoreError> SqliteStore::write(const StoreWrite& changes, MergePolicy policy, WriteOutcome& outcome)
{
    Impl& d = *impl_;
    const auto failed = [&](const QString& what) {
        return d.saveFailure(QStringLiteral("Cannot save to %1 (%2): %3").arg(d.description.path, what, d.lastError()));
    };

    QHash<QString, QVector<const StoreWrite::Insert*>> byEntity;
    for (const auto& insert : changes.inserts)
        byEntity[insert.entity->name()].push_back(&insert);
    for (auto it = byEntity.cbegin(); it != byEntity.cend(); ++it) {
        qint64 first = 0;
        if (auto error = d.reserveKeys(it.key(), int(it.value().size()), first))
            return error;
        for (const auto* insert : it.value())
            outcome.assigned.insert(insert->id, first++);
    }

    // Versions are checked before anything is written, so that a conflict under the
    // error policy leaves the transaction untouched.
    // A row that could not be read is not taken for one that is gone.
    std::optional<StoreError> unread;
    const auto currentVersion = [&](const Entity& entity, qint64 key) -> qint64 {
        sqlite3_stmt* stmt =
            d.prepared(QStringLiteral("SELECT opt FROM %1 WHERE pk = ?").arg(tableName(entity.name())));
        sqlite3_bind_int64(stmt, 1, key);
        const int rc = sqlite3_step(stmt);
        const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && !unread)
            unread = failed(QStringLiteral("read"));
        sqlite3_reset(stmt);
        return version;
    };
    QSet<qint64> skip; // indexes of updates that found their row gone
    ObjectIDList conflicts;
    for (size_t i = 0; i < changes.updates.size(); ++i) {
        const auto& update = changes.updates[i];
        const qint64 version = currentVersion(*update.entity, update.key);
        const ObjectID id = ObjectID::permanent(impl_->identifier, update.entity->name(), update.key);
        if (version == 0) {
            outcome.vanished << id;
            skip.insert(qint64(i));
        } else if (version != update.version) {
            conflicts << id;
        }
    }
    for (const auto& deletion : changes.deletes) {
        const qint64 version = currentVersion(*deletion.entity, deletion.key);
        const ObjectID id = ObjectID::permanent(impl_->identifier, deletion.entity->name(), deletion.key);
        if (version == 0)
            outcome.vanished << id;
        else if (version != deletion.version)
            conflicts << id;
    }
    if (unread)
        return unread;
    if (policy == MergePolicy::Error && (!conflicts.isEmpty() || !outcome.vanished.isEmpty())) {
        QStringList uris;
        for (const auto& id : conflicts + outcome.vanished)
            uris << id.uriRepresentation().toString();
        return StoreError{StoreError::MergeConflict,
                          QStringLiteral("Could not merge changes: %1 object(s) changed elsewhere since they were read")
                              .arg(uris.size()),
                          {{QStringLiteral("conflicts"), uris}}};
    }
    outcome.conflicts = conflicts;

    for (const auto& insert : changes.inserts) {
        const Entity& entity = *insert.entity;
        QStringList columns{QStringLiteral("pk"), QStringLiteral("opt")};
        for (const auto& a : entity.attributes())
            columns << attributeColumn(a.name);
        QVector<int> toOneIndexes;
        for (int r = 0; r < int(entity.relationships().size()); ++r)
            if (!entity.relationships()[size_t(r)].toMany) {
                columns << relationshipColumn(entity.relationships()[size_t(r)].name);
                toOneIndexes << r;
            }
        const QString marks = QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','));
        sqlite3_stmt* stmt = d.prepared(QStringLiteral("INSERT INTO %1(%2) VALUES (%3)")
                                            .arg(tableName(entity.name()), columns.join(QLatin1Char(',')), marks));
        if (!stmt)
            return failed(QStringLiteral("insert"));
        int n = 1;
        sqlite3_bind_int64(stmt, n++, outcome.assigned.value(insert.id));
        sqlite3_bind_int64(stmt, n++, 1);
        for (int a = 0; a < int(entity.attributes().size()); ++a)
            bindValue(stmt, n++, insert.values.value(a), entity.attributes()[size_t(a)].type);
        for (int r : std::as_const(toOneIndexes)) {
            const qint64 key = d.keyFor(insert.toOne.value(r), outcome);
            key ? sqlite3_bind_int64(stmt, n++, key) : sqlite3_bind_null(stmt, n++);
        }
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            return failed(QStringLiteral("insert"));
    }

    for (size_t i = 0; i < changes.updates.size(); ++i) {
        if (skip.contains(qint64(i)))
            continue;
        const auto& update = changes.updates[i];
        const Entity& entity = *update.entity;
        QStringList sets{QStringLiteral("opt = opt + 1")};
        for (int a : update.attributes)
            sets << attributeColumn(entity.attributes()[size_t(a)].name) + QStringLiteral(" = ?");
        for (int r : update.relationships)
            sets << relationshipColumn(entity.relationships()[size_t(r)].name) + QStringLiteral(" = ?");
        sqlite3_stmt* stmt = d.prepared(
            QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?").arg(tableName(entity.name()), sets.join(QLatin1Char(','))));
        if (!stmt)
            return failed(QStringLiteral("update"));
        int n = 1;
        for (int k = 0; k < update.attributes.size(); ++k)
            bindValue(stmt, n++, update.values[k], entity.attributes()[size_t(update.attributes[k])].type);
        for (int k = 0; k < update.relationships.size(); ++k) {
            const qint64 key = d.keyFor(update.targets[k], outcome);
            key ? sqlite3_bind_int64(stmt, n++, key) : sqlite3_bind_null(stmt, n++);
        }
        sqlite3_bind_int64(stmt, n, update.key);
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            return failed(QStringLiteral("update"));
    }

    for (const auto& deletion : changes.deletes) {
        const Entity& entity = *deletion.entity;
        sqlite3_stmt* stmt = d.prepared(QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(tableName(entity.name())));
        sqlite3_bind_int64(stmt, 1, deletion.key);
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            return failed(QStringLiteral("delete"));
        for (const auto& r : entity.relationships()) {
            if (!isManyToMany(*d.model, r) || !d.entities.contains(r.destination))
                continue;
            const LinkTable link = linkTable(entity, r);
            stmt = d.prepared(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                  .arg(link.name, link.ownerSide ? QStringLiteral("a") : QStringLiteral("b")));
            sqlite3_bind_int64(stmt, 1, deletion.key);
            rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            if (rc != SQLITE_DONE)
                return failed(QStringLiteral("delete"));
        }
    }

    for (const auto& change : changes.links) {
        const Relationship& r = change.entity->relationships()[size_t(change.relationship)];
        const LinkTable link = linkTable(*change.entity, r);
        const qint64 from = d.keyFor(change.from, outcome), to = d.keyFor(change.to, outcome);
        if (!from || !to)
            continue;
        sqlite3_stmt* stmt =
            d.prepared(change.add ? QStringLiteral("INSERT OR IGNORE INTO %1(a, b) VALUES (?, ?)").arg(link.name)
                                  : QStringLiteral("DELETE FROM %1 WHERE a = ? AND b = ?").arg(link.name));
        sqlite3_bind_int64(stmt, 1, from);
        sqlite3_bind_int64(stmt, 2, to);
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            return failed(QStringLiteral("relationship"));
    }

    const bool changed =
        !changes.inserts.empty() || !changes.updates.empty() || !changes.deletes.empty() || !changes.links.empty();
    if (d.description.historyTracking && changed)
        d.recordHistory(changes, outcome);
    if (changes.notes) {
        const StoreNotes notes = changes.notes(outcome);
        if (!d.putMetadata(notes.values, notes.removals))
            return failed(QStringLiteral("bookkeeping"));
    }
    return std::nullopt;
}

void SqliteStore::Impl::recordHistory(const StoreWrite& changes, const WriteOutcome& outcome)
{
    sqlite3_stmt* tx = prepared(QStringLiteral("INSERT INTO Z_TRANSACTION(author, time) VALUES (?, ?)"));
    const QByteArray author = changes.author.toUtf8();
    changes.author.isNull() ? sqlite3_bind_null(tx, 1)
                            : sqlite3_bind_text(tx, 1, author.constData(), int(author.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(tx, 2, QDateTime::currentMSecsSinceEpoch());
    sqlite3_step(tx);
    sqlite3_reset(tx);
    const qint64 token = sqlite3_last_insert_rowid(db);
    sqlite3_stmt* change =
        prepared(QStringLiteral("INSERT INTO Z_CHANGE(token, kind, entity, pk, keys) VALUES (?, ?, ?, ?, ?)"));
    const auto record = [&](int kind, const QString& entity, qint64 key, const QStringList& keys) {
        const QByteArray e = entity.toUtf8(), k = keys.join(QLatin1Char(',')).toUtf8();
        sqlite3_bind_int64(change, 1, token);
        sqlite3_bind_int(change, 2, kind);
        sqlite3_bind_text(change, 3, e.constData(), int(e.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(change, 4, key);
        sqlite3_bind_text(change, 5, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_step(change);
        sqlite3_reset(change);
    };
    for (const auto& insert : changes.inserts)
        record(HistoryTransaction::Change::Insert, insert.entity->name(), outcome.assigned.value(insert.id), {});
    // A changed many-to-many relationship is a changed key of the object that owns its table,
    // so that readers of the history can tell it from a change of other keys.
    QHash<QPair<QString, qint64>, QStringList> linked;
    for (const auto& link : changes.links)
        if (!link.from.isTemporaryID()) {
            QStringList& names = linked[{link.entity->name(), link.from.key()}];
            const QString& name = link.entity->relationships()[size_t(link.relationship)].name;
            if (!names.contains(name))
                names << name;
        }
    for (const auto& update : changes.updates) {
        QStringList keys;
        for (int a : update.attributes)
            keys << update.entity->attributes()[size_t(a)].name;
        for (int r : update.relationships)
            keys << update.entity->relationships()[size_t(r)].name;
        keys << linked.value({update.entity->name(), update.key});
        record(HistoryTransaction::Change::Update, update.entity->name(), update.key, keys);
    }
    for (const auto& deletion : changes.deletes)
        record(HistoryTransaction::Change::Delete, deletion.entity->name(), deletion.key, {});
}

std::optional<StoreError> SqliteStore::commit()
{
    std::optional<StoreError> error;
    if (!impl_->commitWriting()) {
        const int code = sqlite3_extended_errcode(impl_->db);
        error = impl_->saveFailure(
            QStringLiteral("Cannot save to %1: %2").arg(impl_->description.path, impl_->lastError()));
        // Written but perhaps not on the disk: the save may be there when the file is read again.
        if (code == SQLITE_IOERR_FSYNC || code == SQLITE_IOERR_DIR_FSYNC)
            error->userInfo.insert(QStringLiteral("mayHaveSaved"), true);
        impl_->rollBackGivingRoomBack();
    }
    impl_->mutex.unlock();
    return error;
}

void SqliteStore::rollback()
{
    impl_->rollBackGivingRoomBack();
    impl_->mutex.unlock();
}

QHash<QString, QString> SqliteStore::metadata(const QString& prefix)
{
    std::lock_guard lock(impl_->mutex);
    QHash<QString, QString> values;
    if (!impl_->db)
        return values;
    // A range of the key's index: the keys that start with the prefix sort between it and the
    // prefix followed by the last character there is.
    Statement read(
        impl_->db,
        QStringLiteral("SELECT key, value FROM Z_META WHERE key >= ?1 AND key < ?2 AND substr(key, 1, ?3) = ?1"));
    const QByteArray p = prefix.toUtf8();
    const QByteArray end = p + "\xF4\x8F\xBF\xBF";
    sqlite3_bind_text(read.get(), 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(read.get(), 2, end.constData(), int(end.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(read.get(), 3, int(p.size()));
    while (read.ok() && sqlite3_step(read.get()) == SQLITE_ROW)
        values.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0))),
                      QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 1))));
    return values;
}

bool SqliteStore::setMetadata(const QHash<QString, QString>& values, const QStringList& removals)
{
    // Every write stamps the store's mark and counts a save: one with nothing to write would
    // still go to the disk, after each sync.
    if (values.isEmpty() && removals.isEmpty())
        return true;
    std::lock_guard lock(impl_->mutex);
    if (impl_->readyToWrite() || !impl_->beginWriting()) {
        impl_->abandonWriting();
        return false;
    }
    if (impl_->putMetadata(values, removals) && impl_->commitWriting())
        return true;
    impl_->abandonWriting();
    return false;
}

bool SqliteStore::Impl::putMetadata(const QHash<QString, QString>& values, const QStringList& removals)
{
    bool ok = true;
    for (auto it = values.cbegin(); it != values.cend() && ok; ++it) {
        sqlite3_stmt* write = prepared(QStringLiteral("INSERT OR REPLACE INTO Z_META(key, value) VALUES (?, ?)"));
        const QByteArray k = it.key().toUtf8(), v = it.value().toUtf8();
        sqlite3_bind_text(write, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(write, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(write) == SQLITE_DONE;
        sqlite3_reset(write);
    }
    for (auto key = removals.cbegin(); key != removals.cend() && ok; ++key) {
        sqlite3_stmt* remove = prepared(QStringLiteral("DELETE FROM Z_META WHERE key = ?"));
        const QByteArray k = key->toUtf8();
        sqlite3_bind_text(remove, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(remove) == SQLITE_DONE;
        sqlite3_reset(remove);
    }
    return ok;
}

bool SqliteStore::committedElsewhere()
{
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return false;
    const qint64 version = impl_->integer(QStringLiteral("PRAGMA data_version"));
    const bool changed = version != impl_->dataVersion;
    impl_->dataVersion = version;
    return changed;
}

qint64 SqliteStore::historyToken()
{
    std::lock_guard lock(impl_->mutex);
    return impl_->integer(QStringLiteral("SELECT max(token) FROM Z_TRANSACTION"));
}

std::vector<HistoryTransaction> SqliteStore::history(qint64 afterToken)
{
    std::lock_guard lock(impl_->mutex);
    std::vector<HistoryTransaction> transactions;
    if (!impl_->db)
        return transactions;
    Statement tx(impl_->db,
                 QStringLiteral("SELECT token, author, time FROM Z_TRANSACTION WHERE token > ? ORDER BY token"));
    Statement changes(impl_->db,
                      QStringLiteral("SELECT kind, entity, pk, keys FROM Z_CHANGE WHERE token = ? ORDER BY rowid"));
    if (!tx.ok() || !changes.ok())
        return transactions;
    sqlite3_bind_int64(tx.get(), 1, afterToken);
    while (sqlite3_step(tx.get()) == SQLITE_ROW) {
        HistoryTransaction t;
        t.token = sqlite3_column_int64(tx.get(), 0);
        if (sqlite3_column_type(tx.get(), 1) != SQLITE_NULL)
            t.author = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(tx.get(), 1)));
        t.time = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(tx.get(), 2), Qt::UTC);
        sqlite3_reset(changes.get());
        sqlite3_bind_int64(changes.get(), 1, t.token);
        while (sqlite3_step(changes.get()) == SQLITE_ROW) {
            HistoryTransaction::Change c;
            c.kind = HistoryTransaction::Change::Kind(sqlite3_column_int(changes.get(), 0));
            const QString entity =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(changes.get(), 1)));
            c.id = ObjectID::permanent(impl_->identifier, entity, sqlite3_column_int64(changes.get(), 2));
            const QString keys =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(changes.get(), 3)));
            c.keys = keys.isEmpty() ? QStringList() : keys.split(QLatin1Char(','));
            t.changes.push_back(c);
        }
        transactions.push_back(std::move(t));
    }
    return transactions;
}

void SqliteStore::pruneHistory(qint64 upToToken, const QHash<QString, QString>& notes)
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->readyToWrite() || !impl_->beginWriting()) {
        impl_->abandonWriting();
        return;
    }
    for (const char* sql : {"DELETE FROM Z_CHANGE WHERE token <= ?", "DELETE FROM Z_TRANSACTION WHERE token <= ?"}) {
        sqlite3_stmt* stmt = impl_->prepared(QString::fromLatin1(sql));
        sqlite3_bind_int64(stmt, 1, upToToken);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    if (!impl_->putMetadata(notes, {}) || !impl_->commitWriting())
        impl_->abandonWriting();
}

std::optional<StoreError> SqliteStore::compact()
{
    std::lock_guard lock(impl_->mutex);
    std::lock_guard read(impl_->readMutex);
    // Files that broke are not written again here: the next save opens them anew.
    if (impl_->lost || !impl_->db)
        return std::nullopt;
    const qint64 pages = impl_->integer(QStringLiteral("PRAGMA page_count"));
    const qint64 free = impl_->integer(QStringLiteral("PRAGMA freelist_count"));
    if (free == 0 || free * 4 < pages)
        return std::nullopt;
    if (!impl_->exec(QStringLiteral("VACUUM")))
        return StoreError{StoreError::SaveFailed,
                          QStringLiteral("Cannot compact the store %1: %2").arg(impl_->description.path,
                                                                                 impl_->lastError()),
                          {{QStringLiteral("path"), impl_->description.path}}};
    // Without waiting: a reader that holds the log keeps it until the next full copy back.
    sqlite3_busy_timeout(impl_->db, 0);
    sqlite3_wal_checkpoint_v2(impl_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(impl_->db, kBusyTimeoutMs);
    sqlite3_db_release_memory(impl_->db);
    sqlite3_db_release_memory(impl_->reader);
    return std::nullopt;
}

std::unique_ptr<SqliteStore::Snapshot> SqliteStore::snapshot(std::optional<StoreError>& error)
{
    Impl& d = *impl_;
    std::unique_lock lock(d.readMutex);
    if (d.lost)
        d.reopenForReading(lock);
    // A store found broken opens no connection beside its old ones, nor one on another file in
    // its place.
    sqlite3* connection = nullptr;
    error = d.lost ? std::optional(d.closedBecause.value_or(unreadable(d.description.path)))
                   : d.openChecked(connection, false);
    if (error)
        return nullptr;
    std::unique_ptr<Snapshot> snapshot(new Snapshot(impl_.get(), d.pins, connection, d.description.path));
    error = snapshot->begin();
    if (error)
        return nullptr;
    std::lock_guard pinned(d.pins->mutex);
    d.pins->live.insert(snapshot.get());
    return snapshot;
}

SqliteStore::Snapshot::Snapshot(const Impl* store, std::shared_ptr<Pins> pins, sqlite3* connection, QString path)
    : store_(store), pins_(std::move(pins)), db_(connection), path_(std::move(path))
{
}

SqliteStore::Snapshot::~Snapshot()
{
    std::lock_guard pinned(pins_->mutex);
    pins_->live.erase(this);
    for (auto* stmt : std::as_const(statements_))
        sqlite3_finalize(stmt);
    if (db_)
        sqlite3_close_v2(db_);
}

std::optional<StoreError> SqliteStore::Snapshot::failure() const
{
    return StoreError{
        StoreError::FetchFailed,
        QStringLiteral("Cannot take a snapshot of the store %1: %2")
            .arg(path_, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("its files were closed")),
        {{QStringLiteral("path"), path_}}};
}

std::optional<StoreError> SqliteStore::Snapshot::begin()
{
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure();
    // A transaction takes its state at its first read, not at BEGIN.
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        auto error = failure();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    return std::nullopt;
}

std::optional<StoreError> SqliteStore::Snapshot::renew()
{
    std::lock_guard pinned(pins_->mutex);
    // Closed with its store, whose files broke: a new snapshot is taken of the store instead.
    if (!db_)
        return failure();
    if (!sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Passive: it neither waits for a save nor holds one up.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return begin();
}

SqliteStore::Snapshot::Use::Use(Snapshot* snapshot) : previous_(snapshotInUse)
{
    snapshotInUse = snapshot;
}

SqliteStore::Snapshot::Use::~Use()
{
    snapshotInUse = previous_;
}

} // namespace platform

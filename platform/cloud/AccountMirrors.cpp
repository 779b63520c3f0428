/*
 * Swaps SQLite store files between a live path and folders beside it, one per account, so that the
 * file at the live path fits the account signing in. Which account a file belongs to is read from
 * its own Z_META table, and that answer decides whether anything moves. The old account's files go
 * out first and the new account's come in second, since a move refuses a target that exists.
 */
#include "platform/cloud/AccountMirrors.h"

#include "platform/log/Categories.h"
#include "platform/objects/FileLayer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sqlite3.h>

namespace platform {

const QString AccountMirrors::accountKey = QStringLiteral("mirror.account");

namespace {

// A store file with the files SQLite keeps beside it.
const char* const companions[] = {"", "-wal", "-shm"};

// A missing source counts as success: a store without a "-wal" or "-shm" file, or an account with
// no mirror yet, passes through.
Result<void> move(const QString& from, const QString& to)
{
    if (!QFile::exists(from))
        return {};
    if (QFile::exists(to) || !QFile::rename(from, to))
        return Error{QStringLiteral("The store file %1 cannot be moved to %2").arg(from, to)};
    return {};
}

// Moves a store file and its companions from one folder to another, under the same names.
Result<void> moveStore(const QString& name, const QDir& from, const QDir& to)
{
    if (!to.exists() && !QDir().mkpath(to.path()))
        return Error{QStringLiteral("The folder %1 cannot be made").arg(to.path())};
    for (const char* suffix : companions) {
        const QString file = name + QString::fromLatin1(suffix);
        if (auto moved = move(from.filePath(file), to.filePath(file)); !moved)
            return moved;
    }
    return {};
}

} // namespace

// Empty also stands for a file that cannot be opened or has no Z_META table, so bringIn() leaves
// such a file where it is.
QString AccountMirrors::boundAccount(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    sqlite3* opened = nullptr;
    const int status =
        sqlite3_open_v2(path.toUtf8().constData(), &opened, SQLITE_OPEN_READWRITE, FileLayer::forFile(path));
    // SQLite can hand back a handle even when opening fails, so it gets its owner before the
    // status is looked at.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(opened, sqlite3_close);
    if (status != SQLITE_OK)
        return {};
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT value FROM Z_META WHERE key = ?1", -1, &prepared, nullptr) != SQLITE_OK)
        return {};
    // Declared after the connection and so finalized before it: sqlite3_close refuses to close
    // while a statement is open.
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> read(prepared, sqlite3_finalize);
    const QByteArray key = accountKey.toUtf8();
    sqlite3_bind_text(read.get(), 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(read.get()) != SQLITE_ROW)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0)));
}

QString AccountMirrors::asideFolder(const QString& path, const QString& account)
{
    // The digest keeps characters such as '/' out of the folder name; 32 hex digits are the first
    // 16 bytes of the hash.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    return QFileInfo(path).dir().filePath(QStringLiteral("Accounts/") + digest);
}

Result<void> AccountMirrors::bringIn(const QString& path, const QString& account)
{
    const QString bound = boundAccount(path);
    if (bound.isEmpty() || bound == account)
        return {};
    const QFileInfo file(path);
    if (auto aside = moveStore(file.fileName(), file.dir(), QDir(asideFolder(path, bound))); !aside)
        return aside;
    qCInfo(lcCloud) << "The store" << file.fileName() << "of another account was put aside for" << account;
    return moveStore(file.fileName(), QDir(asideFolder(path, account)), file.dir());
}

} // namespace platform

#include "tests/support/RefusedWrites.h"

#include <QStringList>
#include <sqlite3.h>

namespace nimo::test {

namespace {

const char* const kinds[] = {"INSERT", "UPDATE", "DELETE"};

QString triggerName(const QString& table, const char* kind)
{
    return QStringLiteral("refuse_%1_%2").arg(table, QString::fromLatin1(kind).toLower());
}

QStringList tables(sqlite3* db)
{
    QStringList found;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                           &statement, nullptr) != SQLITE_OK)
        return found;
    while (sqlite3_step(statement) == SQLITE_ROW)
        found.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    sqlite3_finalize(statement);
    return found;
}

} // namespace

RefusedWrites::RefusedWrites(const QString& storeFile) : file_(storeFile)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    const QStringList names = tables(db);
    sqlite3_close(db);
    QString sql = QStringLiteral("BEGIN;");
    for (const QString& table : names)
        for (const char* kind : kinds)
            sql += QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON \"%3\" BEGIN SELECT RAISE(ABORT, 'database or disk is "
                                  "full'); END;")
                       .arg(triggerName(table, kind), QString::fromLatin1(kind), table);
    active_ = !names.isEmpty() && run(sql + QStringLiteral("COMMIT;"));
}

RefusedWrites::~RefusedWrites()
{
    if (!active_)
        return;
    sqlite3* db = nullptr;
    QString sql = QStringLiteral("BEGIN;");
    if (sqlite3_open_v2(file_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        for (const QString& table : tables(db))
            for (const char* kind : kinds)
                sql += QStringLiteral("DROP TRIGGER IF EXISTS %1;").arg(triggerName(table, kind));
    sqlite3_close(db);
    run(sql + QStringLiteral("COMMIT;"));
}

bool RefusedWrites::run(const QString& sql) const
{
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(file_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (done) {
        sqlite3_busy_timeout(db, 5000);
        done = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return done;
}

} // namespace nimo::test

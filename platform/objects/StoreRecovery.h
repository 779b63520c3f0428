#pragma once

// Checking a store file for damage and reading what is left of a damaged one. Used by the
// SQLite side of a store when it opens a file, not by the app.

#include "platform/result/Result.h"

#include <QString>

struct sqlite3;

namespace platform::StoreRecovery {

// How long the check of a file at opening may take: a large file is checked as far as
// this allows, so that opening never stalls on it.
inline constexpr int checkBudgetMs = 1500;

// The code of an error that says the file is in use rather than damaged.
inline constexpr int inUse = 1;

// Whether a result code of the database engine says the file is in use or could not be read
// just now (busy, locked, an interrupted or failed read), rather than damaged.
bool meansInUse(int resultCode);

// Checks the pages and tables of an open database, waiting for another program's lock no
// longer than the budget. False when the check ran out of time before it was done; an error
// naming the damage when it found some, or with the code `inUse` when it could not look.
Result<bool> quickCheck(sqlite3* db, int budgetMs = checkBudgetMs);

// What a salvage read.
struct Salvage {
    qint64 rows = 0;        // rows copied
    int damagedRegions = 0; // places where rows could not be read and were skipped
};

// The identifier a damaged store file kept in its metadata; empty when it cannot be read.
QString storeIdentifier(const QString& damagedPath);

// Whether the schema of a store file can be read, so that its rows can be looked for.
bool readable(const QString& path);

// Writes a copy of a file whose header is damaged or that was cut short, with a header the
// database engine accepts: its own with the page count mended while it names a page size,
// else a standard one for each page size in turn, until the copy's schema reads.
Result<void> copyWithSoundHeader(const QString& damagedPath, const QString& copyPath);

// Copies every row that can still be read from the damaged file into the tables of the same
// name in a fresh store made by this program: only the columns both have, skipping past
// unreadable stretches of each table. Where the walk of a table with its own keys failed, the
// table leaves no walk reaches are read as well, each into the one such table its rows fit. The
// damaged file is only read.
Result<Salvage> copyReadableRows(const QString& damagedPath, sqlite3* fresh);

} // namespace platform::StoreRecovery

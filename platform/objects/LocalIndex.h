#pragma once

// Where the shared index of a store's write-ahead log lives. The database engine keeps it in a
// file beside the store that every connection maps into memory; on a network folder that drops,
// touching such a page ends the process (SIGBUS). So every connection of a process that loads
// this library keeps the index of each database file in this machine's own memory instead (a
// file in the user's runtime folder, named after the database file as the file system numbers
// it), where the programs of this machine that open the same library share it. The log itself,
// the locks on the database file and every byte of data stay on the store's folder.

#include <QString>

namespace platform::LocalIndex {

// Registers the layer as the default of every later connection; idempotent. The library does so
// as it is loaded, so that no connection of the process uses another index first.
void install();

// Why no index can be kept on this machine (its folder is another user's or cannot be made);
// empty when one can.
QString problem();

// The file holding the index of the log of the database file at the path: the one this machine
// keeps for it when there is one, else one beside the file as an earlier version left it; empty
// when there is neither.
QString fileFor(const QString& databasePath);

// Removes the index an earlier version kept beside the database file at the path, which no
// connection reads any more and which would otherwise be taken for this one's; false when a
// process still uses it (a program of that version, whose saves this one's would not see).
bool dropEarlierIndex(const QString& databasePath);

} // namespace platform::LocalIndex

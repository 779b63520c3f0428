#pragma once

// Reading the rows of a store file page by page, past its trees: a file cut short loses the
// pages between a table's root and its leaves that lay past the cut, and with them the way to
// every leaf below, though the leaves themselves are still in the file.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace platform::StorePages {

// One value of a row as the file holds it.
struct Value {
    enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // text (UTF-8) or blob
};

// A table whose rows are looked for, as the damaged file declares it.
struct Table {
    QString name;
    QStringList types;     // declared type of each column, in the file's order
    std::vector<bool> notNull;
    int keyColumn = -1;    // the column that names the row's key (INTEGER PRIMARY KEY)
};

// Hands over a row found for the table of that index: its key and values (fewer than the
// table's columns when it was written before columns were added).
using Take = std::function<void(int table, qint64 key, const std::vector<Value>& values)>;

// Walks every tree of the file from its roots (`roots`: the root pages of its schema) and its
// list of free pages, then reads each table leaf that none of them reaches. A leaf goes to the
// one table of `tables` that all its rows fit, by their number of values and their kinds; a
// leaf that fits none or several is left.
void scanUnreachedLeaves(const QString& path, const std::vector<quint32>& roots, const std::vector<Table>& tables,
                         const Take& take);

} // namespace platform::StorePages

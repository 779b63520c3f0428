#pragma once

#include <QHashFunctions>
#include <QString>

namespace pantry {

// The entries of an extraction record's lists, as the page script writes them. The record
// names them Pantry::Text, Pantry::Link and Pantry::DataItem; the classifiers use them
// without the record.

struct PantryText {
    QString text;
    friend bool operator==(const PantryText&, const PantryText&) = default;
};

struct PantryLink {
    QString url;
    friend bool operator==(const PantryLink&, const PantryLink&) = default;
};

// One visible text block of a page: the class attribute of the element that holds it, its
// cleaned text, and its element path ("/body/div/ul").
struct PantryDataItem {
    QString classes;
    QString text;
    QString path;
    friend bool operator==(const PantryDataItem&, const PantryDataItem&) = default;
};

inline size_t qHash(const PantryText& entry, size_t seed = 0)
{
    return qHash(entry.text, seed);
}
inline size_t qHash(const PantryLink& entry, size_t seed = 0)
{
    return qHash(entry.url, seed);
}
inline size_t qHash(const PantryDataItem& entry, size_t seed = 0)
{
    return qHashMulti(seed, entry.classes, entry.text, entry.path);
}

} // namespace pantry

#pragma once

#include <QList>
#include <QString>

// The app's own texts. They are looked up in the string table of the running program, as the
// framework's are, once per process; a key the table lacks reads as the key itself.
namespace nimo::localized {

QString text(const QString& key);
// The text followed by the ellipsis text, for titles of commands that ask for more input.
QString withEllipsis(const QString& key);
// A text whose format holds one "%d", filled with the count.
QString formatted(const QString& key, int count);

// The app's keys with their English texts, in the order of the table.
struct Entry {
    const char* key;
    const char* english;
};
const QList<Entry>& table();

// Section labels of a printed or exported recipe, in the recipe's language when the program
// carries a table for it, else in the program's language.
QString source(const QString& language);
QString servings(const QString& language);
QString prep(const QString& language);
QString cook(const QString& language);
QString total(const QString& language);
QString ingredients(const QString& language);
QString instructions(const QString& language);
QString notes(const QString& language);
QString nutrition(const QString& language);

// What the sharing settings add after the people they name: nothing below 1, else "and one
// other person" or "and n other people".
QString otherPeople(int count);

} // namespace nimo::localized

#pragma once

#include <QByteArray>
#include <QString>

namespace platform::TextCompare {

// The text as compared under Predicate options (case folded, marks removed).
QString fold(const QString& text, int options);
// A key whose byte order is the user's language order of texts, ignoring letter case.
QByteArray localizedSortKey(const QString& text);

} // namespace platform::TextCompare

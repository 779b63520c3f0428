#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pantry {

// The vocabulary the older classifier reads: section headings in four languages and the
// headings of blocks that never belong to a recipe.
namespace MLUtils {

struct TitleCandidates {
    QSet<QString> ingredients;
    QSet<QString> instructions;
    QSet<QString> notes;
    QSet<QString> nutrition;
    QSet<QString> all;
};

// "en", "de", "fr" and "it"; lower-case words compared with lower-cased text.
const QHash<QString, TitleCandidates>& titleCandidatesByLanguage();
const QSet<QString>& ignoredTitles();

} // namespace MLUtils

// Larger vocabulary published for clients of the framework; nothing in it is read by the
// classifiers.
namespace MLUtil {

const QMap<QString, QStringList>& instructionsSectionTitles();
const QMap<QString, QStringList>& ingredientSectionTitles();
// Replaceable as a whole; a client that replaces them while others read them guards them.
QSet<QString>& units();
QSet<QString>& ingredients();

} // namespace MLUtil

} // namespace pantry

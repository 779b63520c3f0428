#pragma once

#include <QString>
#include <QStringList>

namespace pantry {

class Pantry {
public:
    // The instruction lines of a recipe cleaned into one text: decoration, step labels,
    // numbering, duplicate headings and truncated teasers are removed; lines joined by "\n".
    static QString instructionsText(const QStringList& lines);
};

} // namespace pantry

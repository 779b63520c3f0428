#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <functional>

namespace pantry::String {

// The attributes of one HTML tag, read the way the HTML tokenizer reads them: names end at
// white space, "/", ">" or "="; the first character of a name may be "="; values are quoted
// with either quote or end at white space or ">"; a tag whose quote or ">" never comes is no
// tag at all.

// Calls attribute (when given) with each attribute's name as written and its raw value, in
// order, from `at` (just after the tag's name); answers where the tag ends (just past its
// ">"), or -1 when it never does.
qsizetype scanTagAttributes(QStringView html, qsizetype at,
                            const std::function<void(QStringView name, QStringView value)>& attribute = {});

struct TagAttributes {
    // Names in lower case, the first of a repeated name kept, character references in the
    // values decoded.
    QHash<QString, QString> values;
    // Just past the tag's ">"; -1 when the tag never ends.
    qsizetype end = -1;
};

TagAttributes readTagAttributes(QStringView html, qsizetype at);

} // namespace pantry::String

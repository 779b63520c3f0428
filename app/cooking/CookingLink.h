#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace nimo::CookingLink {

// A web page: leaves the program.
struct Web {
    QUrl url;
};
// A recipe of the collection; no id when the link carries none.
struct Recipe {
    std::optional<QString> recipeId;
};
// A cooking time: opens the new-timer sheet with this many seconds, within the wheels' range.
struct Timer {
    qint64 seconds = 0;
};
using Target = std::variant<std::monostate, Web, Recipe, Timer>;

// What a link tapped in a cook page's steps leads to; nothing for any other text, for a
// negative time and for a number that is not a whole base-10 number of 64 bits.
Target target(const QString& link);

} // namespace nimo::CookingLink

#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace pantry {

namespace URL {

// The app link of a recipe: "nimo://recipe/<id>", or "nimo://recipe/~<Base64 of the id's
// UTF-8>" when the id cannot stand in a link as it is; none when neither is a link.
std::optional<QUrl> url(const QString& recipeId);

} // namespace URL

} // namespace pantry

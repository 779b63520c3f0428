/*
 * Tries the plain id first and falls back to its Base64 form when strict parsing rejects the link.
 */
#include "framework/services/RecipeUrl.h"

namespace pantry {

namespace {

const QString prefix = QStringLiteral("nimo://recipe/");

std::optional<QUrl> strictUrl(const QString& text)
{
    // Strict mode rejects malformed text that Qt's default tolerant mode would repair.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<QUrl> URL::url(const QString& recipeId)
{
    if (auto plain = strictUrl(prefix + recipeId))
        return plain;
    return strictUrl(prefix + QLatin1Char('~') + QString::fromLatin1(recipeId.toUtf8().toBase64()));
}

} // namespace pantry

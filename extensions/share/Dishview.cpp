#include "extensions/share/Dishview.h"

#include "framework/text/UrlStrings.h"

#include <QRegularExpression>

namespace nimo {

Dishview::Dishview(std::weak_ptr<DishviewHandler> handler) : handler(std::move(handler))
{
}

void Dishview::loadUrl(const QString& url)
{
    std::weak_ptr<Dishview> weak = weak_from_this();
    pantry::Pantry::withUrl(url, std::nullopt, false, std::nullopt, [weak](std::optional<pantry::Pantry> result) {
        if (auto dishview = weak.lock())
            dishview->report(result);
    });
}

namespace {

// The text up to its first white space.
QString firstWord(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    const qsizetype end = text.indexOf(space);
    return end < 0 ? text : text.left(end);
}

} // namespace

std::optional<QUrl> Dishview::urlFromText(const QString& text)
{
    if (text.startsWith(QStringLiteral("http")))
        if (auto url = pantry::String::url(firstWord(text)))
            return url;
    const QStringList pieces = text.split(QStringLiteral("https://"));
    if (pieces.size() != 2)
        return std::nullopt;
    return pantry::String::url(QStringLiteral("https://") + firstWord(pieces[1]));
}

void Dishview::report(const std::optional<pantry::Pantry>& result)
{
    if (!result || result->isEmpty()) {
        recipeNotFound();
        return;
    }
    if (!loadImage) {
        recipeFound(*result);
        return;
    }
    std::weak_ptr<Dishview> weak = weak_from_this();
    const pantry::Pantry found = *result;
    found.load([weak, found] {
        if (auto dishview = weak.lock())
            dishview->recipeFound(found);
    });
}

void Dishview::recipeNotFound()
{
    if (auto told = handler.lock())
        told->recipeNotFound();
}

void Dishview::recipeFound(const pantry::Pantry& result)
{
    if (auto told = handler.lock())
        told->recipeFound(result);
}

} // namespace nimo

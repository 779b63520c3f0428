/*
 * Sorts the text of a link into a web page, a recipe, a timer or nothing, trying them in that
 * order.
 */
#include "app/cooking/CookingLink.h"

#include "app/cooking/TimerSheet.h"
#include "framework/services/AppLinks.h"

#include <QRegularExpression>

namespace nimo::CookingLink {

namespace {

std::optional<qint64> wholeNumber(const QString& text)
{
    // Needed besides toLongLong(), which would also accept surrounding spaces. The conversion in
    // turn catches numbers too large for 64 bits.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

Target target(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty()) {
        if (link.startsWith(QLatin1String("http:")) || link.startsWith(QLatin1String("https:")))
            return Web{url};
        if (pantry::URL::isRecipeURL(link))
            return Recipe{pantry::URL::recipeId(link)};
    }
    // "timer:90" has two parts and gives 90 seconds, while "timer:1:30" has three and gives
    // nothing.
    const QStringList parts = link.split(u':');
    if (parts.size() != 2 || parts[0] != QLatin1String("timer"))
        return std::monostate{};
    const auto seconds = wholeNumber(parts[1]);
    if (!seconds || *seconds < 0)
        return std::monostate{};
    // Longer times are cut to the longest one allowed, not refused.
    return Timer{std::min(*seconds, TimerSheet::longest)};
}

} // namespace nimo::CookingLink

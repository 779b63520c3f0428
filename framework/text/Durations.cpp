#include "framework/text/Durations.h"

#include <QLocale>
#include <QStringList>

namespace pantry::Int {

QString Duration::string() const
{
    QStringList parts;
    if (h > 0)
        parts << QString::number(h) + u'h';
    if (m > 0)
        parts << QString::number(m) + u'm';
    if (s > 0)
        parts << QString::number(s) + u's';
    return parts.isEmpty() ? QStringLiteral("0s") : parts.join(u' ');
}

QString Duration::timerString() const
{
    QStringList parts;
    if (h >= 1)
        parts << QString::number(h);
    parts << QString::number(m) << QString::number(s);
    return parts.join(u':');
}

Duration duration(qint64 seconds)
{
    return {seconds / 3600, (seconds % 3600) / 60, seconds % 60};
}

QString localizedString(qint64 value)
{
    return QLocale().toString(value);
}

QString itemsNamed(qint64 value, const QString& singular, const QString& plural, const std::optional<QString>& zero)
{
    if (value == 1 || value == -1)
        return localizedString(value) + u' ' + singular;
    if (value == 0 && zero)
        return *zero;
    return localizedString(value) + u' ' + plural;
}

} // namespace pantry::Int

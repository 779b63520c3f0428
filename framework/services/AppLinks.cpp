#include "framework/services/AppLinks.h"

#include "platform/calendar/CalendarItem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringDecoder>

namespace pantry {

namespace {

std::optional<QUrl> parsed(const QString& text)
{
    // Taken only when it reads back unchanged: no character needs escaping or normalising.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.toString(QUrl::FullyEncoded) != text)
        return std::nullopt;
    return url;
}

QString base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

std::optional<QString> fromBase64(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() > 127)
            return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString result = decoder.decode(decoded.decoded);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

// The link for a prefix and id: plain when that parses, else with the id in base64.
std::optional<QUrl> link(const QString& prefix, const QString& id)
{
    if (auto plain = parsed(prefix + id))
        return plain;
    return parsed(prefix + u'~' + base64(id));
}

QString textOf(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

QString& URL::recipePrefix()
{
    static QString prefix = QStringLiteral("nimo://recipe/");
    return prefix;
}

QString& URL::calendarPrefix()
{
    static QString prefix = QStringLiteral("nimo://calendar/");
    return prefix;
}

std::optional<QUrl> URL::url(const QString& recipeId)
{
    return link(recipePrefix(), recipeId);
}

std::optional<QUrl> URL::url(const QString& recipeId, const platform::Event& event)
{
    const auto identifier = event.eventIdentifier();
    if (!identifier)
        return std::nullopt;
    return link(calendarPrefix() + *identifier + u'/', recipeId);
}

bool URL::isRecipeURL(const QString& text)
{
    return text.startsWith(recipePrefix()) || text.startsWith(u"recipe:");
}

bool URL::isCalendarURL(const QString& text)
{
    return text.startsWith(calendarPrefix());
}

std::optional<QString> URL::recipeId(const QString& text)
{
    std::optional<QString> candidate;
    if (text.startsWith(calendarPrefix())) {
        QStringList segments = text.mid(calendarPrefix().size()).split(u'/');
        if (segments.size() < 2)
            return std::nullopt;
        segments.removeFirst();
        candidate = segments.join(u'/');
    } else if (text.startsWith(recipePrefix())) {
        candidate = text.mid(recipePrefix().size());
    } else if (text.startsWith(u"recipe:")) {
        const auto title = fromBase64(QStringView(text).mid(7));
        if (!title)
            return std::nullopt;
        return Storables::recipeIdFromTitle()(*title);
    } else {
        return std::nullopt;
    }
    if (candidate->startsWith(u'~')) {
        if (auto decoded = fromBase64(QStringView(*candidate).mid(1)))
            return decoded;
    }
    return candidate;
}

std::optional<QString> URL::eventId(const QString& text)
{
    if (!text.startsWith(calendarPrefix()))
        return std::nullopt;
    return text.mid(calendarPrefix().size()).section(u'/', 0, 0);
}

void URL::writeToPastebaord(const QUrl& url)
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(textOf(url));
}

std::function<std::optional<QString>(const QString&)>& Storables::recipeIdFromTitle()
{
    static std::function<std::optional<QString>(const QString&)> hook = [](const QString&) {
        return std::optional<QString>();
    };
    return hook;
}

} // namespace pantry

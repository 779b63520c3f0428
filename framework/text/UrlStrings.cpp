#include "framework/text/UrlStrings.h"

#include "framework/text/StringHelpers.h"

namespace pantry::String {

namespace {
bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isSchemeCharacter(QChar c, bool first)
{
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first)
        return letter;
    return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

bool startsWithWebScheme(const QString& lower)
{
    return lower.startsWith(u"http://") || lower.startsWith(u"https://");
}

QString percentEncoded(const QString& text)
{
    static const char* hex = "0123456789ABCDEF";
    QString result;
    for (char32_t c : text.toUcs4()) {
        if (c < 0x80 && urlAllowedCharacterSet().contains(c)) {
            result.append(QChar(char16_t(c)));
            continue;
        }
        for (unsigned char byte : QString::fromUcs4(&c, 1).toUtf8()) {
            result.append(u'%');
            result.append(QLatin1Char(hex[byte >> 4]));
            result.append(QLatin1Char(hex[byte & 15]));
        }
    }
    return result;
}
} // namespace

const CharacterSet& urlAllowedCharacterSet()
{
    static const CharacterSet set(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                  u"-._~!$&'()*+,;=:/?@[]");
    return set;
}

bool isValidUrl(QStringView text)
{
    if (text.isEmpty())
        return false;
    // A ":" before any "/", "?" or "#" ends a scheme, which must then be well formed.
    qsizetype schemeEnd = 0;
    while (schemeEnd < text.size() && !QStringView(u":/?#").contains(text[schemeEnd]))
        ++schemeEnd;
    if (schemeEnd < text.size() && text[schemeEnd] == u':') {
        if (schemeEnd == 0)
            return false;
        for (qsizetype i = 0; i < schemeEnd; ++i) {
            if (!isSchemeCharacter(text[i], i == 0))
                return false;
        }
    }
    bool fragment = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'#') {
            if (fragment)
                return false;
            fragment = true;
        } else if (c == u'%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!urlAllowedCharacterSet().contains(c.unicode())) {
            return false;
        }
    }
    return true;
}

bool isLink(const QString& text)
{
    const QString lower = text.toLower();
    return startsWithWebScheme(lower) && isValidUrl(lower);
}

QString host(const QString& text)
{
    if (!isLink(text))
        return text;
    return removingUrlScheme(text).section(u'/', 0, 0);
}

std::optional<QUrl> url(const QString& text)
{
    const QString trimmedText = trimmed(text);
    if (trimmedText.count(QStringLiteral("://")) != 1)
        return std::nullopt;
    if (isValidUrl(trimmedText))
        return QUrl(trimmedText);
    const QString encoded = percentEncoded(trimmedText);
    if (isValidUrl(encoded))
        return QUrl(encoded);
    return std::nullopt;
}

std::optional<QUrl> linkUrl(const QString& target)
{
    const QUrl asWritten(target, QUrl::StrictMode);
    if (asWritten.isValid() && !asWritten.scheme().isEmpty())
        return asWritten;
    return url(target);
}

QString removingUrlScheme(const QString& text)
{
    QString rest = text;
    const qsizetype separator = text.indexOf(u"://");
    if (separator >= 0)
        rest = text.mid(separator + 3);
    // Only a leading "www." goes: one later in the address is part of its path.
    if (rest.startsWith(u"www."))
        rest.remove(0, 4);
    return rest;
}

QString baseUrlString(const QString& text)
{
    const QStringList parts = text.split(QStringLiteral("://"));
    if (parts.size() < 2)
        return text;
    return parts[0] + QStringLiteral("://") + parts[1].section(u'/', 0, 0);
}

QString protocolUrlString(const QString& text)
{
    const qsizetype separator = text.indexOf(u"//");
    return separator < 0 ? text : text.left(separator);
}

} // namespace pantry::String

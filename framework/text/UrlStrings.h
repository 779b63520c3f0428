#pragma once

#include "framework/text/CharacterSet.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace pantry::String {

// The characters a URL may hold unescaped: RFC 3986's unreserved characters, sub-delimiters
// and ":/?@[]". Not "#", "%", blanks, controls or anything beyond ASCII.
const CharacterSet& urlAllowedCharacterSet();

// Whether the text reads as a URL: an optional scheme, then only characters of
// urlAllowedCharacterSet, at most one "#" and "%" escapes of two hexadecimal digits.
bool isValidUrl(QStringView text);

// Whether the text is an http or https URL.
bool isLink(const QString& text);
// The host of an http or https URL (a port or user part stays), else the text itself.
QString host(const QString& text);
// The URL for a text, percent-encoded when it does not read as one as it stands; absent
// unless the text holds "://" exactly once.
std::optional<QUrl> url(const QString& text);
// The URL a link's target names: the target as written when it reads as an absolute URL of any
// scheme ("https:", the app's own links, "recipe:" and a title), else what url() makes of it.
std::optional<QUrl> linkUrl(const QString& target);
// The text without its scheme and a leading "www.".
QString removingUrlScheme(const QString& text);
// Scheme, "://" and host of a URL text; the text unchanged without "://".
QString baseUrlString(const QString& text);
// The part before the first "//" ("https:").
QString protocolUrlString(const QString& text);

} // namespace pantry::String

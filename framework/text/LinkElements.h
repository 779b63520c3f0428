#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

namespace pantry::String {

// One "<link" element of a page, its address made absolute.
struct LinkElement {
    QString rel;
    // Width and height in pixels, from the sizes attribute.
    QList<QSizeF> sizes;
    QString href;
    bool operator==(const LinkElement&) const = default;
};

// Plain text as HTML, its http and https addresses (those after a blank) made links. The
// text is encoded, and each address quoted and encoded in its href.
QString detectingLinks(const QString& text);
// The plain text of some HTML.
QString strippedHTML(const QString& html);
// The page's link elements with a rel and an href, in document order; relative hrefs are
// joined to the base (scheme, "://" and host).
QList<LinkElement> linkElements(const QString& html, const QString& baseUrlString);
// The icon elements, smallest first.
QList<LinkElement> sortedLinkIconElements(const QString& html, const QString& baseUrlString);

} // namespace pantry::String

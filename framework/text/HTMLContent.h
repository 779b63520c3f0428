#pragma once

#include "framework/text/CharacterSet.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform::json {
class Value;
}

namespace pantry {

class PlainKitScanner;

// HTML read in one forward walk into plain text with sensible line breaks, a cleaned copy of
// the HTML and the images it shows. Never fails; builds no document tree.
//
// The cleaned `html` keeps ordinary tags with all their attributes (event handlers, script
// addresses, frames): it is untrusted. Whatever shows it must not run its scripts or handlers.
class HTMLContent {
public:
    // One image element, its addresses marked with "skimlet-" once absolute.
    struct Image {
        QString html;
        QString main;
        QStringList sources;
        // False for the advertising and tracking images of feed services: kept in the HTML,
        // left out of `images`.
        bool save = true;

        QJsonObject encode() const;
        static std::optional<Image> fromJson(const QJsonObject& object);
        static std::optional<Image> read(platform::json::Value& value);
        bool operator==(const Image&) const = default;
    };

    HTMLContent(const QString& html, bool isText, const std::optional<QString>& url);

    QString html;
    QString text;
    QList<Image> images;
    CharacterSet newlineSet;
    CharacterSet whiteSet;
    CharacterSet newlineWhiteSet;
    CharacterSet upSet;
    CharacterSet slashSet;
    std::optional<QString> url;
    std::optional<QString> hostUrl;
    std::optional<QString> baseUrl;

    // Sets `html` and `text` anew from HTML and appends the images found.
    void parse(const QString& input);

    // Keys "html", "text", "images", the five sets by name, and "url", "hostUrl", "baseUrl"
    // when present. Reading needs the first three and ignores the sets.
    QJsonObject encode() const;
    static std::optional<HTMLContent> fromJson(const QJsonObject& object);
    // The same from a value of a document being read; none when it lacks what fromJson needs.
    static std::optional<HTMLContent> read(platform::json::Value& value);

    // The hosts (after scheme and "www.") whose images are feed advertisements or trackers.
    static const QStringList& unsavedImagePrefixes();

private:
    HTMLContent();
    // `failedPictureEnd` is where the last picture element without an image ended; one
    // that starts inside it is not read again, or nested pictures would cost time squared.
    std::optional<Image> readImage(PlainKitScanner& scanner, qsizetype& failedPictureEnd) const;
    Image rewriteElement(const QString& element) const;
    QString resolve(const QString& token, bool singleToken) const;
};

} // namespace pantry

#include "framework/text/HTMLContent.h"

#include "framework/text/HtmlEntities.h"
#include "framework/text/PlainKitScanner.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"

#include <QJsonArray>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <memory>

namespace pantry {

namespace {
const QString kMarker = QStringLiteral("skimlet-");

const QSet<QString>& blockElements()
{
    static const QSet<QString> names = {
        "address", "article", "aside",  "blockquote", "canvas",  "dd",     "div", "dl",      "dt",
        "fieldset", "figcaption", "figure", "footer", "form",   "h1",     "h2",  "h3",      "h4",
        "h5",      "h6",      "header", "hr",         "li",      "main",   "nav", "noscript", "ol",
        "output",  "p",       "pre",    "section",    "table",   "tfoot",  "ul",  "video",   "br",
    };
    return names;
}

const CharacterSet& tokenStopSet()
{
    static const CharacterSet set = CharacterSet::whitespacesAndNewlines().united(CharacterSet(u">"));
    return set;
}

const CharacterSet& sourceTrimSet()
{
    static const CharacterSet set = CharacterSet::whitespacesAndNewlines().united(CharacterSet(u","));
    return set;
}

bool isLineBreak(char32_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteSpaceProperty(char32_t c)
{
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000 || isLineBreak(c);
}

// Every line-break character becomes "\n" and every other white space one blank; a
// character made of several scalars counts by its first.
QString normalizedWhitespace(const QString& input)
{
    QString out;
    out.reserve(input.size());
    std::unique_ptr<QTextBoundaryFinder> finder;
    const qsizetype n = input.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = input[i].unicode();
        if (!isWhiteSpaceProperty(c)) {
            out += QChar(c);
            continue;
        }
        out += isLineBreak(c) ? u'\n' : u' ';
        // The rest of this character (a joined line feed or combining marks) goes with it.
        qsizetype end = i + 1;
        if (c == u'\r' && end < n && input[end] == u'\n')
            ++end;
        else if (end < n && input[end].unicode() >= 0x80) {
            if (!finder)
                finder = std::make_unique<QTextBoundaryFinder>(QTextBoundaryFinder::Grapheme, input);
            finder->setPosition(i);
            end = std::max(end, finder->toNextBoundary());
        }
        i = end - 1;
    }
    return out;
}

// Blanks and source line breaks collapse to one blank, block breaks to one line break.
QString collapsed(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false, lineBreak = false;
    for (QChar c : text) {
        if (c == u' ' || c == u'\n') {
            blank = true;
        } else if (c == u'\r') {
            lineBreak = true;
        } else {
            if (lineBreak)
                out += u'\n';
            else if (blank)
                out += u' ';
            out += c;
            blank = lineBreak = false;
        }
    }
    return String::trimmed(out);
}

bool isUnwantedImage(const QString& address)
{
    return address.endsWith(u".svg") || address.endsWith(u"pixel.gif");
}

// What stands before the first white space.
QString firstWord(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && !CharacterSet::whitespacesAndNewlines().contains(text[end].unicode()))
        ++end;
    return text.left(end);
}

QStringList words(const QString& text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || CharacterSet::whitespacesAndNewlines().contains(text[i].unicode())) {
            if (i > start)
                result << text.mid(start, i - start);
            start = i + 1;
        }
    }
    return result;
}

QString named(const char* name)
{
    return QString::fromLatin1(name);
}
} // namespace

HTMLContent::HTMLContent()
    : newlineSet(CharacterSet::newlines()), whiteSet(CharacterSet::whitespaces()),
      newlineWhiteSet(CharacterSet::whitespacesAndNewlines()), upSet(u"<&"), slashSet(u"/")
{
}

HTMLContent::HTMLContent(const QString& input, bool isText, const std::optional<QString>& address) : HTMLContent()
{
    url = address;
    if (address) {
        const QUrl parsed(*address);
        if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty())
            hostUrl = parsed.scheme() + QStringLiteral("://") + parsed.host();
        baseUrl = address->endsWith(u'/') ? *address : address->left(address->lastIndexOf(u'/') + 1);
    }
    if (isText) {
        text = String::trimmed(input);
        QStringList lines;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || newlineSet.contains(text[i].unicode())) {
                lines << text.mid(start, i - start);
                start = i + 1;
            }
        }
        // Plain text joined as it stands: like the parsed HTML, this is untrusted markup.
        html = lines.join(QStringLiteral("<br />"));
        return;
    }
    parse(input);
}

void HTMLContent::parse(const QString& input)
{
    PlainKitScanner scanner(normalizedWhitespace(input));
    html.clear();
    text.clear();
    // Where a search for ";" already ran to the end: no later "&" needs to search again.
    qsizetype noSemicolonFrom = -1;

    while (!scanner.isAtEnd()) {
        if (scanner.scanString(u"<")) {
            if (scanner.scanString(u"body")) {
                scanner.scanUpToString(u">");
                scanner.scanString(u">");
                html.clear();
                text.clear();
            } else if (scanner.scanString(u"/body>")) {
                break;
            } else if (scanner.scanString(u"!--")) {
                scanner.scanUpToString(u"-->");
                scanner.scanString(u"-->");
            } else if (scanner.scanString(u"script")) {
                scanner.scanUpToString(u"</script>");
                scanner.scanString(u"</script>");
            } else if (scanner.scanString(u"noscript")) {
                scanner.scanUpToString(u"</noscript>");
                scanner.scanString(u"</noscript>");
            } else if (scanner.scanString(u"style")) {
                scanner.scanUpToString(u"</style>");
                scanner.scanString(u"</style>");
            } else if (auto image = readImage(scanner)) {
                html += image->html;
                text += u' ';
                if (image->save)
                    images.append(*image);
            } else if (!scanner.isAtEnd()) {
                const QString tag = scanner.scanUpToString(u">").value_or(QStringView()).toString();
                scanner.scanString(u">");
                const QString name = firstWord(tag).toLower();
                qsizetype start = 0, end = name.size();
                while (start < end && name[start] == u'/')
                    ++start;
                while (end > start && name[end - 1] == u'/')
                    --end;
                if (blockElements().contains(name.mid(start, end - start)))
                    text += u'\r';
                if (name == u"table" || name == u"tr" || name == u"td")
                    html += u'<' + name + u'>';
                else
                    html += u'<' + tag + u'>';
            }
        } else if (scanner.scanString(u"&")) {
            const qsizetype afterAmpersand = scanner.scanLocation;
            std::optional<QStringView> taken;
            if (noSemicolonFrom < 0 || afterAmpersand < noSemicolonFrom)
                taken = scanner.scanUpToString(u";");
            if (!taken) {
                html += u'&';
                text += u'&';
            } else if (scanner.scanString(u";")) {
                const QString reference = u'&' + taken->toString() + u';';
                html += reference;
                text += String::decoded(reference);
            } else {
                noSemicolonFrom = afterAmpersand;
                html += u'&';
                text += u'&';
                scanner.scanLocation = afterAmpersand;
            }
        }
        if (const auto run = scanner.scanUpToCharacters(upSet)) {
            html += *run;
            text += *run;
        }
    }
    text = collapsed(text);
}

std::optional<HTMLContent::Image> HTMLContent::readImage(PlainKitScanner& scanner) const
{
    const qsizetype start = scanner.scanLocation;
    const QString name = scanner.scanUpToCharacters(tokenStopSet()).value_or(QStringView()).toString().toLower();
    QString body;
    if (name == u"img") {
        if (const auto taken = scanner.scanUpToString(u">")) {
            scanner.scanString(u">");
            body = taken->toString() + (taken->endsWith(u'/') ? QStringLiteral(">") : QStringLiteral(" />"));
        }
    } else if (name == u"picture") {
        if (const auto taken = scanner.scanUpToString(u"</picture>")) {
            scanner.scanString(u"</picture>");
            body = taken->toString() + QStringLiteral("</picture>");
        }
    }
    if (!body.isEmpty()) {
        Image image = rewriteElement(name + body);
        if (!image.sources.isEmpty() && !String::trimmed(image.main).isEmpty())
            return image;
    }
    // Not an image the walk keeps: read it again as an ordinary tag.
    scanner.scanLocation = start;
    return std::nullopt;
}

QString HTMLContent::resolve(const QString& token, bool singleToken) const
{
    if (token.startsWith(u"http://") || token.startsWith(u"https://"))
        return kMarker + token;
    if (hostUrl && token.startsWith(u'/'))
        return kMarker + *hostUrl + token;
    if (baseUrl && singleToken)
        return kMarker + *baseUrl + token;
    return token;
}

HTMLContent::Image HTMLContent::rewriteElement(const QString& element) const
{
    Image image;
    PlainKitScanner scanner(element);
    QString out = QStringLiteral("<");
    auto whitespaceRun = [&] {
        const qsizetype from = scanner.scanLocation;
        while (!scanner.isAtEnd() && newlineWhiteSet.containsAll(*scanner.currentCharacter()))
            scanner.scanLocation = scanner.characterEnd(scanner.scanLocation);
        return scanner.string().mid(from, scanner.scanLocation - from);
    };
    QSet<QString> seen;
    auto addSource = [&](const QString& address) {
        if (!seen.contains(address)) {
            seen.insert(address);
            image.sources.append(address);
        }
    };

    while (!scanner.isAtEnd()) {
        const QString before = scanner.scanUpToString(u"src").value_or(QStringView()).toString();
        out += before;
        QString attribute = scanner.scanString(u"srcset").value_or(QStringView()).toString();
        if (attribute.isEmpty())
            attribute = scanner.scanString(u"src").value_or(QStringView()).toString();
        const bool isAttribute = attribute.startsWith(u"src") && !before.isEmpty() &&
                                 newlineWhiteSet.contains(before.back().unicode());
        if (!isAttribute) {
            out += attribute;
            continue;
        }
        const QString w1 = whitespaceRun();
        if (scanner.scanString(u"="))
            attribute += u'=';
        const QString w2 = whitespaceRun();
        if (!attribute.endsWith(u'=')) {
            out += w1 + attribute + w2;
            continue;
        }
        const bool inSource = before.toLower().contains(u"<source");
        const bool plainSource = attribute == u"src=";
        QString value;
        std::optional<QStringView> quote = scanner.scanString(u"'");
        if (!quote)
            quote = scanner.scanString(u"\"");
        if (quote) {
            const auto quoted = scanner.scanUpToString(*quote);
            if (!quoted)
                continue;
            value = quoted->toString();
            scanner.scanString(*quote);
        } else {
            value = scanner.scanUpToCharacters(tokenStopSet()).value_or(QStringView()).toString();
        }
        value.replace(QStringLiteral(",http://"), QStringLiteral(", http://"));
        value.replace(QStringLiteral(",https://"), QStringLiteral(", https://"));
        const QStringList tokens = words(value);
        QStringList resolved;
        for (const QString& token : tokens)
            resolved << resolve(token, tokens.size() == 1);
        const QString joined = resolved.join(u' ');
        if (plainSource) {
            if (!isUnwantedImage(joined)) {
                const QString address = String::decodingEntities(joined);
                addSource(address);
                if (!inSource)
                    image.main = address;
            }
        } else {
            for (const QString& piece : resolved) {
                if (piece.startsWith(kMarker + QStringLiteral("http")) && !isUnwantedImage(piece))
                    addSource(String::decodingEntities(String::trimming(piece, sourceTrimSet())));
            }
        }
        out += attribute + u'"' + joined + u'"';
    }
    image.html = out;
    if (image.main.isEmpty() && !image.sources.isEmpty())
        image.main = image.sources.first();
    const QString bare = String::removingUrlScheme(image.main);
    for (const QString& prefix : unsavedImagePrefixes()) {
        if (bare.startsWith(prefix))
            image.save = false;
    }
    return image;
}

const QStringList& HTMLContent::unsavedImagePrefixes()
{
    static const QStringList prefixes = {QStringLiteral("feedproxy.google.com"),
                                         QStringLiteral("feedads.g.doubleclick.net/~a")};
    return prefixes;
}

QJsonObject HTMLContent::Image::encode() const
{
    return {{"html", html}, {"main", main}, {"sources", QJsonArray::fromStringList(sources)}, {"save", save}};
}

std::optional<HTMLContent::Image> HTMLContent::Image::fromJson(const QJsonObject& object)
{
    const QJsonValue html = object.value("html"), main = object.value("main"), sources = object.value("sources"),
                     save = object.value("save");
    if (!html.isString() || !main.isString() || !sources.isArray() || !save.isBool())
        return std::nullopt;
    Image image;
    image.html = html.toString();
    image.main = main.toString();
    for (const QJsonValue& source : sources.toArray()) {
        if (!source.isString())
            return std::nullopt;
        image.sources << source.toString();
    }
    image.save = save.toBool();
    return image;
}

QJsonObject HTMLContent::encode() const
{
    QJsonArray imageArray;
    for (const Image& image : images)
        imageArray.append(image.encode());
    QJsonObject object{{"html", html},
                       {"text", text},
                       {"images", imageArray},
                       {"newlineSet", named("newlines")},
                       {"whiteSet", named("whitespaces")},
                       {"newlineWhiteSet", named("whitespacesAndNewlines")},
                       {"upSet", named("<&")},
                       {"slashSet", named("/")}};
    if (url)
        object.insert("url", *url);
    if (hostUrl)
        object.insert("hostUrl", *hostUrl);
    if (baseUrl)
        object.insert("baseUrl", *baseUrl);
    return object;
}

std::optional<HTMLContent> HTMLContent::fromJson(const QJsonObject& object)
{
    const QJsonValue html = object.value("html"), text = object.value("text"), images = object.value("images");
    if (!html.isString() || !text.isString() || !images.isArray())
        return std::nullopt;
    HTMLContent content;
    content.html = html.toString();
    content.text = text.toString();
    for (const QJsonValue& value : images.toArray()) {
        auto image = Image::fromJson(value.toObject());
        if (!value.isObject() || !image)
            return std::nullopt;
        content.images.append(*image);
    }
    for (auto [key, field] : {std::pair{"url", &content.url}, std::pair{"hostUrl", &content.hostUrl},
                              std::pair{"baseUrl", &content.baseUrl}}) {
        if (object.value(key).isString())
            *field = object.value(key).toString();
    }
    return content;
}

} // namespace pantry

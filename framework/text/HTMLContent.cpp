#include "framework/text/HTMLContent.h"

#include "framework/text/HtmlEntities.h"
#include "framework/text/PlainKitScanner.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"

#include "platform/json/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <memory>

namespace pantry {

namespace {
const QString kMarker = QStringLiteral("skimlet-");

constexpr qsizetype kLongestBlockName = 10;

const QSet<QString>& blockElements()
{
    static const QSet<QString> names = {
        "address",  "article",    "aside",  "blockquote", "canvas", "dd",    "div", "dl",       "dt",
        "fieldset", "figcaption", "figure", "footer",     "form",   "h1",    "h2",  "h3",       "h4",
        "h5",       "h6",         "header", "hr",         "li",     "main",  "nav", "noscript", "ol",
        "output",   "p",          "pre",    "section",    "table",  "tfoot", "ul",  "video",    "br",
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
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = input[i].unicode();
        // A blank stays as it is unless marks join it into one character.
        if (!isWhiteSpaceProperty(c) || (c == u' ' && (i + 1 == n || input[i + 1].unicode() < 0x80)))
            continue;
        out += QStringView(input).mid(run, i - run);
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
        run = end;
    }
    out += QStringView(input).mid(run);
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

// The next character folded to lower-case ASCII ignoring case ("ſ" is "s", the Kelvin
// sign "k"), or 0 for any other character and at the end.
char16_t foldedFirst(const PlainKitScanner& scanner)
{
    if (scanner.isAtEnd())
        return 0;
    const char16_t c = scanner.string()[scanner.scanLocation].unicode();
    if (c == 0x017F)
        return u's';
    if (c == 0x212A)
        return u'k';
    if (c >= u'A' && c <= u'Z')
        return c + 32;
    return c < 0x80 ? c : 0;
}

// What stands before the first white space.
QStringView firstWord(QStringView text)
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
    : newlineSet(CharacterSet::newlines()),
      whiteSet(CharacterSet::whitespaces()),
      newlineWhiteSet(CharacterSet::whitespacesAndNewlines()),
      upSet(u"<&"),
      slashSet(u"/")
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
    html.reserve(input.size());
    text.reserve(input.size());
    // Where a search for ";" already ran to the end: no later "&" needs to search again.
    qsizetype noSemicolonFrom = -1;
    qsizetype failedPictureEnd = -1;

    while (!scanner.isAtEnd()) {
        if (scanner.scanString(u"<")) {
            // Only names that start with the next character can match.
            const char16_t next = foldedFirst(scanner);
            if (next == u'b' && scanner.scanString(u"body")) {
                scanner.scanUpToString(u">");
                scanner.scanString(u">");
                html.truncate(0);
                text.truncate(0);
            } else if (next == u'/' && scanner.scanString(u"/body>")) {
                break;
            } else if (next == u'!' && scanner.scanString(u"!--")) {
                scanner.scanUpToString(u"-->");
                scanner.scanString(u"-->");
            } else if (next == u's' && scanner.scanString(u"script")) {
                scanner.scanUpToString(u"</script>");
                scanner.scanString(u"</script>");
            } else if (next == u'n' && scanner.scanString(u"noscript")) {
                scanner.scanUpToString(u"</noscript>");
                scanner.scanString(u"</noscript>");
            } else if (next == u's' && scanner.scanString(u"style")) {
                scanner.scanUpToString(u"</style>");
                scanner.scanString(u"</style>");
            } else if (auto image = readImage(scanner, failedPictureEnd)) {
                html += image->html;
                text += u' ';
                if (image->save)
                    images.append(*image);
            } else if (!scanner.isAtEnd()) {
                const QStringView tag = scanner.scanUpToString(u">").value_or(QStringView());
                scanner.scanString(u">");
                const QStringView name = firstWord(tag);
                qsizetype start = 0, end = name.size();
                while (start < end && name[start] == u'/')
                    ++start;
                while (end > start && name[end - 1] == u'/')
                    --end;
                // No block element has a longer name; longer ones need no lower-casing.
                if (end - start <= kLongestBlockName &&
                    blockElements().contains(name.mid(start, end - start).toString().toLower()))
                    text += u'\r';
                html += u'<';
                const bool tableTag = (name.size() == 5 && name.compare(u"table", Qt::CaseInsensitive) == 0) ||
                                      (name.size() == 2 && (name.compare(u"tr", Qt::CaseInsensitive) == 0 ||
                                                            name.compare(u"td", Qt::CaseInsensitive) == 0));
                if (tableTag)
                    html += name.toString().toLower();
                else
                    html += tag;
                html += u'>';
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

std::optional<HTMLContent::Image> HTMLContent::readImage(PlainKitScanner& scanner, qsizetype& failedPictureEnd) const
{
    const qsizetype start = scanner.scanLocation;
    const char16_t first = foldedFirst(scanner);
    if (first != u'i' && first != u'p')
        return std::nullopt;
    const QString name = scanner.scanUpToCharacters(tokenStopSet()).value_or(QStringView()).toString().toLower();
    QString body;
    if (name == u"img") {
        if (const auto taken = scanner.scanUpToString(u">")) {
            scanner.scanString(u">");
            body = taken->toString() + (taken->endsWith(u'/') ? QStringLiteral(">") : QStringLiteral(" />"));
        }
    } else if (name == u"picture" && start >= failedPictureEnd) {
        if (const auto taken = scanner.scanUpToString(u"</picture>")) {
            scanner.scanString(u"</picture>");
            body = taken->toString() + QStringLiteral("</picture>");
        }
    }
    if (!body.isEmpty()) {
        Image image = rewriteElement(name + body);
        if (!image.sources.isEmpty() && !String::trimmed(image.main).isEmpty())
            return image;
        if (name == u"picture")
            failedPictureEnd = scanner.scanLocation;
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
        const bool isAttribute =
            attribute.startsWith(u"src") && !before.isEmpty() && newlineWhiteSet.contains(before.back().unicode());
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

namespace {

// An object in hand goes through the one JSON reader too.
template<class T> std::optional<T> readJsonObject(const QJsonObject& object)
{
    std::optional<T> found;
    const auto result = platform::json::read(QJsonDocument(object).toJson(QJsonDocument::Compact), {},
                                             [&](platform::json::Value& root) { found = T::read(root); });
    return result ? found : std::nullopt;
}

} // namespace

std::optional<HTMLContent::Image> HTMLContent::Image::read(platform::json::Value& value)
{
    Image image;
    std::optional<QString> html, main;
    std::optional<bool> save;
    bool sources = false;
    const bool isObject = value.forEachMember([&](std::string_view name, platform::json::Value& member) {
        if (name == "html") {
            html = member.toString();
        } else if (name == "main") {
            main = member.toString();
        } else if (name == "save") {
            save = member.toBool();
        } else if (name == "sources") {
            image.sources.clear();
            sources = member.forEachElement([&](platform::json::Value& source) {
                if (auto text = source.toString())
                    image.sources << *text;
                else
                    source.refuse(QStringLiteral("An image source is not a text."));
            });
        }
    });
    if (!isObject || !html || !main || !sources || !save)
        return std::nullopt;
    image.html = *html;
    image.main = *main;
    image.save = *save;
    return image;
}

std::optional<HTMLContent::Image> HTMLContent::Image::fromJson(const QJsonObject& object)
{
    return readJsonObject<Image>(object);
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

std::optional<HTMLContent> HTMLContent::read(platform::json::Value& value)
{
    HTMLContent content;
    std::optional<QString> html, text;
    bool images = false;
    const bool isObject = value.forEachMember([&](std::string_view name, platform::json::Value& member) {
        if (name == "html") {
            html = member.toString();
        } else if (name == "text") {
            text = member.toString();
        } else if (name == "images") {
            content.images.clear();
            images = member.forEachElement([&](platform::json::Value& entry) {
                if (auto image = Image::read(entry))
                    content.images.append(*image);
                else
                    entry.refuse(QStringLiteral("An image is not an image object."));
            });
        } else {
            // The addresses are taken when they are texts and passed over otherwise.
            for (auto [key, field] : {std::pair{"url", &content.url}, std::pair{"hostUrl", &content.hostUrl},
                                      std::pair{"baseUrl", &content.baseUrl}}) {
                if (name == key && member.type() == platform::json::Type::String)
                    *field = member.toString();
            }
        }
    });
    if (!isObject || !html || !text || !images || value.refused())
        return std::nullopt;
    content.html = *html;
    content.text = *text;
    return content;
}

std::optional<HTMLContent> HTMLContent::fromJson(const QJsonObject& object)
{
    return readJsonObject<HTMLContent>(object);
}

} // namespace pantry

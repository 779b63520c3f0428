#include "framework/feeds/ParsedFeed.h"

#include "framework/text/ArbitraryDateParser.h"
#include "framework/text/LinkElements.h"
#include "framework/text/PlainKitScanner.h"
#include "framework/text/UrlStrings.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace pantry {

using Feed = CoreParser::Feed;

namespace {

bool startsWithWebScheme(const QString& text)
{
    return text.startsWith(u"http://") || text.startsWith(u"https://");
}

bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

QString plainText(const QString& html)
{
    return String::strippedHTML(html);
}

// Reads a JSON object strictly: a present, non-null value of the wrong type fails it all.
class Reader {
public:
    bool failed = false;
    QString error;

    std::optional<QString> text(const QJsonObject& object, QLatin1StringView key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            return fail(key), std::nullopt;
        return value.toString();
    }

    std::optional<bool> flag(const QJsonObject& object, QLatin1StringView key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool())
            return fail(key), std::nullopt;
        return value.toBool();
    }

    std::optional<QJsonObject> object(const QJsonObject& parent, QLatin1StringView key)
    {
        const QJsonValue value = parent.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isObject())
            return fail(key), std::nullopt;
        return value.toObject();
    }

    std::optional<QJsonArray> array(const QJsonObject& parent, QLatin1StringView key)
    {
        const QJsonValue value = parent.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isArray())
            return fail(key), std::nullopt;
        return value.toArray();
    }

    std::optional<HTMLContent> html(const QJsonObject& parent, QLatin1StringView key)
    {
        const auto found = object(parent, key);
        if (!found)
            return std::nullopt;
        auto content = HTMLContent::fromJson(*found);
        if (!content)
            fail(key);
        return content;
    }

    std::optional<Feed::Author> author(const QJsonObject& parent)
    {
        const auto found = object(parent, QLatin1StringView("author"));
        if (!found)
            return std::nullopt;
        return Feed::Author{text(*found, QLatin1StringView("name")), text(*found, QLatin1StringView("url")),
                            text(*found, QLatin1StringView("avatar"))};
    }

    std::optional<QList<Feed::Link>> links(const QJsonObject& parent)
    {
        const auto found = array(parent, QLatin1StringView("links"));
        if (!found)
            return std::nullopt;
        QList<Feed::Link> list;
        for (const QJsonValue& value : *found) {
            if (!value.isObject())
                return fail(QLatin1StringView("links")), std::nullopt;
            const QJsonObject link = value.toObject();
            const auto href = text(link, QLatin1StringView("href"));
            if (!href)
                return fail(QLatin1StringView("href")), std::nullopt;
            list.append({*href, text(link, QLatin1StringView("type")), text(link, QLatin1StringView("rel"))});
        }
        return list;
    }

    Feed::Entry entry(const QJsonObject& o)
    {
        Feed::Entry e;
        e.hashesExtId = flag(o, QLatin1StringView("hashesExtId"));
        e.skimlet_feed_url = text(o, QLatin1StringView("skimlet_feed_url"));
        e.id = text(o, QLatin1StringView("id"));
        e.url = text(o, QLatin1StringView("url"));
        e.external_url = text(o, QLatin1StringView("external_url"));
        e.title = text(o, QLatin1StringView("title"));
        e.content_html = text(o, QLatin1StringView("content_html"));
        e.content_text = text(o, QLatin1StringView("content_text"));
        e.summary = text(o, QLatin1StringView("summary"));
        e.image = text(o, QLatin1StringView("image"));
        e.banner_image = text(o, QLatin1StringView("banner_image"));
        e.date_published = text(o, QLatin1StringView("date_published"));
        e.date_modified = text(o, QLatin1StringView("date_modified"));
        e.author = author(o);
        e.links = links(o);
        e.title_html = text(o, QLatin1StringView("title_html"));
        e.summary_html = text(o, QLatin1StringView("summary_html"));
        e.author_html = text(o, QLatin1StringView("author_html"));
        e.html_title = html(o, QLatin1StringView("html_title"));
        e.html_content = html(o, QLatin1StringView("html_content"));
        return e;
    }

    Feed feed(const QJsonObject& o)
    {
        Feed f;
        f.r_type = text(o, QLatin1StringView("r_type"));
        f.hashesExtId = flag(o, QLatin1StringView("hashesExtId"));
        f.skimlet_url = text(o, QLatin1StringView("skimlet_url"));
        f.title = text(o, QLatin1StringView("title"));
        f.description = text(o, QLatin1StringView("description"));
        f.home_page_url = text(o, QLatin1StringView("home_page_url"));
        f.feed_url = text(o, QLatin1StringView("feed_url"));
        f.next_url = text(o, QLatin1StringView("next_url"));
        f.icon = text(o, QLatin1StringView("icon"));
        f.favicon = text(o, QLatin1StringView("favicon"));
        f.author = author(o);
        if (const auto items = array(o, QLatin1StringView("items"))) {
            QList<Feed::Entry> entries;
            entries.reserve(items->size());
            for (const QJsonValue& value : *items) {
                if (!value.isObject()) {
                    fail(QLatin1StringView("items"));
                    break;
                }
                entries.append(entry(value.toObject()));
                if (failed)
                    break;
            }
            f.items = std::move(entries);
        }
        f.links = links(o);
        f.title_html = text(o, QLatin1StringView("title_html"));
        return f;
    }

private:
    void fail(QLatin1StringView key)
    {
        if (!failed)
            error = QStringLiteral("The value under \"%1\" has the wrong type.").arg(key);
        failed = true;
    }
};

void put(QJsonObject& object, QLatin1StringView key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

QJsonObject encoded(const Feed::Author& author)
{
    QJsonObject object;
    put(object, QLatin1StringView("name"), author.name);
    put(object, QLatin1StringView("url"), author.url);
    put(object, QLatin1StringView("avatar"), author.avatar);
    return object;
}

QJsonArray encoded(const QList<Feed::Link>& links)
{
    QJsonArray array;
    for (const auto& link : links) {
        QJsonObject object{{QStringLiteral("href"), link.href}};
        put(object, QLatin1StringView("type"), link.type);
        put(object, QLatin1StringView("rel"), link.rel);
        array.append(object);
    }
    return array;
}

QJsonObject encoded(const Feed::Entry& e)
{
    QJsonObject o;
    if (e.hashesExtId)
        o.insert(QLatin1StringView("hashesExtId"), *e.hashesExtId);
    put(o, QLatin1StringView("skimlet_feed_url"), e.skimlet_feed_url);
    put(o, QLatin1StringView("id"), e.id);
    put(o, QLatin1StringView("url"), e.url);
    put(o, QLatin1StringView("external_url"), e.external_url);
    put(o, QLatin1StringView("title"), e.title);
    put(o, QLatin1StringView("content_html"), e.content_html);
    put(o, QLatin1StringView("content_text"), e.content_text);
    put(o, QLatin1StringView("summary"), e.summary);
    put(o, QLatin1StringView("image"), e.image);
    put(o, QLatin1StringView("banner_image"), e.banner_image);
    put(o, QLatin1StringView("date_published"), e.date_published);
    put(o, QLatin1StringView("date_modified"), e.date_modified);
    if (e.author)
        o.insert(QLatin1StringView("author"), encoded(*e.author));
    if (e.links)
        o.insert(QLatin1StringView("links"), encoded(*e.links));
    put(o, QLatin1StringView("title_html"), e.title_html);
    put(o, QLatin1StringView("summary_html"), e.summary_html);
    put(o, QLatin1StringView("author_html"), e.author_html);
    if (e.html_title)
        o.insert(QLatin1StringView("html_title"), e.html_title->encode());
    if (e.html_content)
        o.insert(QLatin1StringView("html_content"), e.html_content->encode());
    return o;
}

std::optional<QString> trimmedValue(const std::optional<QString>& text)
{
    return text ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

} // namespace

std::optional<QString> Feed::Entry::r_url() const
{
    return trimmedValue(url);
}

QDateTime Feed::Entry::r_pusblished() const
{
    if (date_published) {
        if (auto date = String::date(*date_published))
            return *date;
    }
    if (date_modified) {
        if (auto date = String::date(*date_modified))
            return *date;
    }
    return QDateTime::currentDateTime();
}

namespace {

// Atom reads a link without a relation as "alternate".
bool isAlternate(const Feed::Link& link)
{
    return !link.rel || *link.rel == u"alternate";
}

// The page that a list of links stands for: the first "alternate" link; else, when the element
// gave no address of its own, the first link without a relation, else the first that is not
// a file, the feed itself, an editing address, a comments feed or a hub.
const Feed::Link* pageLink(const QList<Feed::Link>& links, bool hasAddress)
{
    const auto first = [&links](auto&& test) -> const Feed::Link* {
        const auto found = std::find_if(links.cbegin(), links.cend(), test);
        return found == links.cend() ? nullptr : &*found;
    };
    if (const auto* alternate = first([](const Feed::Link& l) { return l.rel == u"alternate"; }))
        return alternate;
    if (hasAddress)
        return nullptr;
    if (const auto* plain = first([](const Feed::Link& l) { return !l.rel; }))
        return plain;
    static const QStringList otherResources{QStringLiteral("enclosure"), QStringLiteral("self"), QStringLiteral("edit"),
                                            QStringLiteral("replies"), QStringLiteral("hub")};
    return first([](const Feed::Link& l) { return !otherResources.contains(l.rel->toLower()); });
}

} // namespace

void Feed::Entry::cleanUp()
{
    if (const Link* page = links ? pageLink(*links, url.has_value()) : nullptr)
        url = page->href;
    else if (!url && id && startsWithWebScheme(*id))
        url = id;

    if (links && !image) {
        for (const Link& link : *links) {
            if (isAlternate(link) && link.type && link.type->startsWith(u"image/")) {
                if (!link.href.trimmed().isEmpty())
                    image = link.href;
                break;
            }
        }
    }

    if (!author && author_html) {
        if (author_html->contains(u"<name>", Qt::CaseInsensitive)) {
            PlainKitScanner scanner(*author_html);
            scanner.caseSensitive = false;
            scanner.scanUpToString(u"<name>");
            scanner.scanString(u"<name>");
            if (const auto name = scanner.scanUpToString(u"</name>"))
                author = Author{name->toString(), std::nullopt, std::nullopt};
        } else {
            author = Author{plainText(*author_html), std::nullopt, std::nullopt};
        }
    }
}

QString Feed::r_title() const
{
    return title.value_or(QString());
}

std::optional<QString> Feed::r_link() const
{
    return trimmedValue(home_page_url);
}

std::optional<QString> Feed::r_url() const
{
    return feed_url ? trimmedValue(feed_url) : skimlet_url;
}

void Feed::add(Entry entry)
{
    if (!items)
        items.emplace();
    if (blank(entry.id) && blank(entry.url))
        return;
    entry.skimlet_feed_url = skimlet_url;
    items->append(std::move(entry));
}

void Feed::cleanUp()
{
    if (blank(title)) {
        if (!blank(title_html)) {
            title = plainText(*title_html);
        } else if (const auto site = home_page_url ? home_page_url : skimlet_url) {
            title = String::removingUrlScheme(String::baseUrlString(*site));
        } else {
            title.reset();
        }
    }

    if (const Link* page = links ? pageLink(*links, home_page_url.has_value()) : nullptr)
        home_page_url = page->href;

    if (items && home_page_url) {
        const QString root = String::baseUrlString(*home_page_url);
        for (Entry& entry : *items) {
            if (entry.url && entry.url->startsWith(u'/'))
                entry.url = root + *entry.url;
        }
    }
}

std::optional<Feed> Feed::decode(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("The document is not a JSON object.");
        return std::nullopt;
    }
    Reader reader;
    Feed feed = reader.feed(document.object());
    if (reader.failed) {
        if (error)
            *error = reader.error;
        return std::nullopt;
    }
    return feed;
}

QJsonObject Feed::encode() const
{
    QJsonObject o;
    put(o, QLatin1StringView("r_type"), r_type);
    if (hashesExtId)
        o.insert(QLatin1StringView("hashesExtId"), *hashesExtId);
    put(o, QLatin1StringView("skimlet_url"), skimlet_url);
    put(o, QLatin1StringView("title"), title);
    put(o, QLatin1StringView("description"), description);
    put(o, QLatin1StringView("home_page_url"), home_page_url);
    put(o, QLatin1StringView("feed_url"), feed_url);
    put(o, QLatin1StringView("next_url"), next_url);
    put(o, QLatin1StringView("icon"), icon);
    put(o, QLatin1StringView("favicon"), favicon);
    if (author)
        o.insert(QLatin1StringView("author"), encoded(*author));
    if (items) {
        QJsonArray array;
        for (const Entry& entry : *items)
            array.append(encoded(entry));
        o.insert(QLatin1StringView("items"), array);
    }
    if (links)
        o.insert(QLatin1StringView("links"), encoded(*links));
    put(o, QLatin1StringView("title_html"), title_html);
    return o;
}

size_t qHash(const CoreParser::Feed& feed, size_t seed)
{
    const auto url = feed.r_url();
    return url ? ::qHash(*url, ::qHash(1, seed)) : ::qHash(0, seed);
}

} // namespace pantry

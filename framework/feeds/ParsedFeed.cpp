/*
 * Turns JSON Feed documents into Feed values and back, and fills gaps in feeds of any source.
 * decode() runs feed() over the root value, which hands each member to a small typed reader; a
 * reader that meets a wrong type refuses the value, and the half-filled feed is then dropped. The
 * two cleanUp() methods derive missing addresses, titles, images and authors, with pageLink()
 * choosing among links. encode() writes the present fields back under the same keys. Equality and
 * hashing both rest on r_url().
 */
#include "framework/feeds/ParsedFeed.h"

#include "framework/text/ArbitraryDateParser.h"
#include "framework/text/LinkElements.h"
#include "framework/text/PlainKitScanner.h"
#include "framework/text/UrlStrings.h"

#include "framework/feeds/Transfer.h"
#include "platform/json/Json.h"

#include <QJsonArray>

namespace pantry {

using JsonFeed = CoreParser::Feed;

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

using platform::json::Value;

// Reads a JSON Feed strictly: any key may be missing or null, but a present value of the
// wrong type refuses the whole document.
void refuseType(Value& value, std::string_view key)
{
    // The key may be a view without a terminating zero, so its length is passed along with the
    // pointer.
    value.refuse(QStringLiteral("The value under \"%1\" has the wrong type.")
                     .arg(QString::fromLatin1(key.data(), qsizetype(key.size()))));
}

std::optional<QString> text(Value& value, std::string_view key)
{
    // Null is tested before the type, so that it reads as absent instead of being refused. Both
    // cases return nothing; a caller that must tell them apart asks value.refused().
    if (value.isNull())
        return std::nullopt;
    auto found = value.toString();
    if (!found)
        refuseType(value, key);
    return found;
}

std::optional<bool> flag(Value& value, std::string_view key)
{
    if (value.isNull())
        return std::nullopt;
    const auto found = value.toBool();
    if (!found)
        refuseType(value, key);
    return found;
}

// Visits the members of an object value; false when it is null, refuses any other type.
bool members(Value& value, std::string_view key, const std::function<void(std::string_view, Value&)>& visit)
{
    if (value.isNull())
        return false;
    // A refusal made by the visitor deeper inside is kept, because its message names the actual
    // key; only a value that is not an object gets the message for this key.
    if (!value.forEachMember(visit)) {
        if (!value.refused())
            refuseType(value, key);
        return false;
    }
    return true;
}

bool elements(Value& value, std::string_view key, const std::function<void(Value&)>& visit)
{
    if (value.isNull())
        return false;
    if (!value.forEachElement(visit)) {
        if (!value.refused())
            refuseType(value, key);
        return false;
    }
    return true;
}

std::optional<JsonFeed::Author> author(Value& value)
{
    JsonFeed::Author found;
    const bool present = members(value, "author", [&](std::string_view name, Value& member) {
        if (name == "name")
            found.name = text(member, name);
        else if (name == "url")
            found.url = text(member, name);
        else if (name == "avatar")
            found.avatar = text(member, name);
    });
    // An empty object gives an author with no fields, while null gives no author at all.
    return present ? std::optional(found) : std::nullopt;
}

std::optional<QList<JsonFeed::Link>> links(Value& value)
{
    QList<JsonFeed::Link> list;
    const bool present = elements(value, "links", [&](Value& entry) {
        JsonFeed::Link link;
        // Kept apart from the link because Link::href is a plain string and could not tell a
        // missing address from an empty one.
        std::optional<QString> href;
        if (!members(entry, "links", [&](std::string_view name, Value& member) {
                if (name == "href")
                    href = text(member, name);
                else if (name == "type")
                    link.type = text(member, name);
                else if (name == "rel")
                    link.rel = text(member, name);
            })) {
            // members() also returns false for null without refusing it. A null inside the list is
            // therefore refused here, although null in place of the whole list only means that
            // there are no links.
            if (!entry.refused())
                refuseType(entry, "links");
            return;
        }
        if (!href)
            return entry.refuse(QStringLiteral("A link has no \"href\"."));
        link.href = *href;
        list.append(std::move(link));
    });
    return present ? std::optional(std::move(list)) : std::nullopt;
}

std::optional<HTMLContent> html(Value& value, std::string_view key)
{
    if (value.isNull())
        return std::nullopt;
    // The reader may fail without giving a reason; the value is then refused here, so that bad
    // content is not taken for a missing key.
    auto content = HTMLContent::read(value);
    if (!content && !value.refused())
        refuseType(value, key);
    return content;
}

using Texts = std::initializer_list<std::pair<std::string_view, std::optional<QString>*>>;

// The member under a name of the list, when there is one.
bool readText(const Texts& texts, std::string_view name, Value& value)
{
    for (const auto& [key, field] : texts) {
        // A match returns true even when the value was null or of the wrong type: the name is
        // dealt with, and the caller must not try its other keys.
        if (key == name) {
            *field = text(value, key);
            return true;
        }
    }
    return false;
}

JsonFeed::Entry entry(Value& value)
{
    JsonFeed::Entry e;
    // The field starts as false for entries built in code. In a decoded entry a missing key has to
    // stay absent, or encode() would write a key that the document did not have.
    e.hashesExtId.reset();
    // The table holds pointers into the local entry, so it must not outlive this call, and the
    // entry must stay in place while members are read.
    const Texts texts = {{"skimlet_feed_url", &e.skimlet_feed_url},
                         {"id", &e.id},
                         {"url", &e.url},
                         {"external_url", &e.external_url},
                         {"title", &e.title},
                         {"content_html", &e.content_html},
                         {"content_text", &e.content_text},
                         {"summary", &e.summary},
                         {"image", &e.image},
                         {"banner_image", &e.banner_image},
                         {"date_published", &e.date_published},
                         {"date_modified", &e.date_modified},
                         {"title_html", &e.title_html},
                         {"summary_html", &e.summary_html},
                         {"author_html", &e.author_html}};
    // The result is ignored because feed() has already checked that the value is an object. Names
    // that match nothing below are passed over, so extension keys do no harm to decoding.
    value.forEachMember([&](std::string_view name, Value& member) {
        if (readText(texts, name, member))
            return;
        if (name == "hashesExtId")
            e.hashesExtId = flag(member, name);
        else if (name == "author")
            e.author = author(member);
        else if (name == "links")
            e.links = links(member);
        else if (name == "html_title")
            e.html_title = html(member, name);
        else if (name == "html_content")
            e.html_content = html(member, name);
    });
    return e;
}

JsonFeed feed(Value& value)
{
    JsonFeed f;
    f.hashesExtId.reset();
    const Texts texts = {{"r_type", &f.r_type},
                         {"skimlet_url", &f.skimlet_url},
                         {"title", &f.title},
                         {"description", &f.description},
                         {"home_page_url", &f.home_page_url},
                         {"feed_url", &f.feed_url},
                         {"next_url", &f.next_url},
                         {"icon", &f.icon},
                         {"favicon", &f.favicon},
                         {"title_html", &f.title_html}};
    const bool isObject = value.forEachMember([&](std::string_view name, Value& member) {
        if (readText(texts, name, member))
            return;
        if (name == "hashesExtId") {
            f.hashesExtId = flag(member, name);
        } else if (name == "author") {
            f.author = author(member);
        } else if (name == "links") {
            f.links = links(member);
        } else if (name == "items") {
            // Entries gather in a local list that is taken over only when the whole array was
            // read. An empty array thus gives an empty list, while null gives no list.
            QList<JsonFeed::Entry> entries;
            if (elements(member, name, [&](Value& item) {
                    // Null entries are refused here as well, since their type is not Object. This
                    // test also runs for entries past the limit.
                    if (item.type() != platform::json::Type::Object)
                        return refuseType(item, "items");
                    // With 10000 entries held, entry() is no longer called, so a member of the
                    // wrong type in entry 10001 goes unnoticed, while a number in its place still
                    // refuses the document.
                    if (entries.size() < JsonFeed::maximumEntries)
                        entries.append(entry(item));
                }))
                f.items = std::move(entries);
            else
                f.items.reset();
        }
    });
    // Covers a root that is an array, a plain value or null. A refusal from inside the object
    // keeps its own message.
    if (!isObject && !value.refused())
        value.refuse(QStringLiteral("The document is not a JSON object."));
    return f;
}

void put(QJsonObject& object, QLatin1StringView key, const std::optional<QString>& value)
{
    // An absent value leaves no key at all, not a null, while an empty string is written as one.
    if (value)
        object.insert(key, *value);
}

QJsonObject encoded(const JsonFeed::Author& author)
{
    QJsonObject object;
    put(object, QLatin1StringView("name"), author.name);
    put(object, QLatin1StringView("url"), author.url);
    put(object, QLatin1StringView("avatar"), author.avatar);
    return object;
}

QJsonArray encoded(const QList<JsonFeed::Link>& links)
{
    QJsonArray array;
    for (const auto& link : links) {
        // The address is written even when empty, because links() refuses a link without that key
        // and the output could not be read back.
        QJsonObject object{{QStringLiteral("href"), link.href}};
        put(object, QLatin1StringView("type"), link.type);
        put(object, QLatin1StringView("rel"), link.rel);
        array.append(object);
    }
    return array;
}

QJsonObject encoded(const JsonFeed::Entry& e)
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

std::optional<QString> JsonFeed::Entry::r_url() const
{
    return trimmedValue(url);
}

QDateTime JsonFeed::Entry::r_pusblished() const
{
    // A text that does not parse counts as missing, so a bad publication date falls through to the
    // modification date. With neither, two calls give two different times; a caller that needs a
    // fixed date must store the result.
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
bool isAlternate(const JsonFeed::Link& link)
{
    return !link.rel || *link.rel == u"alternate";
}

bool hasRelation(const JsonFeed::Link& link)
{
    // A relation of spaces counts as none, so pageLink() can still use such a link as its last
    // choice.
    return link.rel && !link.rel->trimmed().isEmpty();
}

// A picture, a sound or a film is no page, even when a feed calls it the entry's alternate.
bool isMedia(const JsonFeed::Link& link)
{
    // A link without a type gives an empty text here and so counts as a page.
    const QString type = link.type.value_or(QString()).trimmed().toLower();
    return type.startsWith(u"image/") || type.startsWith(u"audio/") || type.startsWith(u"video/");
}

// The page that a list of links stands for: the first "alternate" link, a page before a
// picture; else, when the element gave no address of its own, the first link without a
// relation. A link of any other relation ("license", "related", "via", "enclosure", ...)
// names something else.
const JsonFeed::Link* pageLink(const QList<JsonFeed::Link>& links, bool hasAddress)
{
    // The pointer leads into the list itself and holds only while that list is neither changed nor
    // destroyed.
    const auto first = [&links](auto&& test) -> const JsonFeed::Link* {
        const auto found = std::find_if(links.cbegin(), links.cend(), test);
        return found == links.cend() ? nullptr : &*found;
    };
    // Searches twice: first for a match that is no media, then for any match. With alternates of
    // type image/png and text/html in that order, the first search gives the second link; with the
    // image alone, the second search gives the image.
    const auto best = [&first](auto&& test) {
        const auto* page = first([&](const JsonFeed::Link& l) { return test(l) && !isMedia(l); });
        return page ? page : first(test);
    };
    const auto alternate = [](const JsonFeed::Link& l) {
        return hasRelation(l) && l.rel->trimmed().compare(u"alternate", Qt::CaseInsensitive) == 0;
    };
    // An alternate link wins even over an address that the element gave itself; hasAddress matters
    // only for links without a relation.
    if (const auto* page = best(alternate))
        return page;
    if (hasAddress)
        return nullptr;
    return best([](const JsonFeed::Link& l) { return !hasRelation(l); });
}

} // namespace

void JsonFeed::Entry::cleanUp()
{
    if (const Link* page = links ? pageLink(*links, url.has_value()) : nullptr)
        url = page->href;
    else if (!url && id && startsWithWebScheme(*id))
        url = id;

    if (links && !image) {
        for (const Link& link : *links) {
            // The first alternate link with an image type settles the matter: the loop ends there
            // even if its address is blank, and an image given by the entry itself is never
            // replaced.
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
            // These two steps move the scanner just past the opening tag. Their results can be
            // ignored because contains() has found the tag, in any letter case, as the scanner is
            // set to match.
            scanner.scanUpToString(u"<name>");
            scanner.scanString(u"<name>");
            // The text is copied out of the scanner. If nothing is found before the closing tag,
            // the entry stays without an author.
            if (const auto name = scanner.scanUpToString(u"</name>"))
                author = Author{name->toString(), std::nullopt, std::nullopt};
        } else {
            author = Author{plainText(*author_html), std::nullopt, std::nullopt};
        }
    }
}

QString JsonFeed::r_title() const
{
    return title.value_or(QString());
}

std::optional<QString> JsonFeed::r_link() const
{
    return trimmedValue(home_page_url);
}

std::optional<QString> JsonFeed::r_url() const
{
    // The feed's own address wins and is trimmed, while the fallback is returned as it stands.
    // Equality and hashing use this value, so changing either field of a feed that is a key in a
    // hash breaks its lookup.
    return feed_url ? trimmedValue(feed_url) : skimlet_url;
}

void JsonFeed::add(Entry entry)
{
    // The list is made before the entry is judged, so a feed whose entries were all turned away
    // has an empty list, not a missing one.
    if (!items)
        items.emplace();
    if (blank(entry.id) && blank(entry.url))
        return;
    // Overwrites whatever the entry carried, with the value the feed has now; skimlet_url must
    // therefore be set before entries are added.
    entry.skimlet_feed_url = skimlet_url;
    items->append(std::move(entry));
}

void JsonFeed::cleanUp()
{
    // Runs before the links are looked at, so the title is derived from the home page that the
    // feed gave itself, else from skimlet_url. If nothing helps, a blank title becomes an absent
    // one.
    if (blank(title)) {
        if (!blank(title_html)) {
            title = plainText(*title_html);
        } else if (const auto site = home_page_url ? home_page_url : skimlet_url) {
            title = String::removingUrlScheme(String::baseUrlString(*site));
        } else {
            title.reset();
        }
    }

    // Must come before the entries are completed, because their root is taken from the home page
    // chosen here.
    if (const Link* page = links ? pageLink(*links, home_page_url.has_value()) : nullptr)
        home_page_url = page->href;

    if (items && home_page_url) {
        const QString root = String::baseUrlString(*home_page_url);
        for (Entry& entry : *items) {
            // An address "/posts/7" becomes the root followed by "/posts/7"; others stay as they
            // are. Entry::cleanUp() is not called from here, so an address that it takes from a
            // link is completed only when it ran earlier.
            if (entry.url && entry.url->startsWith(u'/'))
                entry.url = root + *entry.url;
        }
    }
}

std::optional<JsonFeed> JsonFeed::decode(const QByteArray& json, QString* error)
{
    JsonFeed decoded;
    // The first limit is the cap that Transfer puts on a body, so a document that could be
    // downloaded is not turned away for its size here.
    const auto result = platform::json::read(json, {Transfer::maximumBodySize, 256},
                                             [&](platform::json::Value& root) { decoded = feed(root); });
    // A refusal anywhere in the document ends up here, and what was read until then is thrown away
    // with the local feed.
    if (!result) {
        if (error)
            *error = result.error().message;
        return std::nullopt;
    }
    return decoded;
}

QJsonObject JsonFeed::encode() const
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
        // The entries go out in list order; an empty list is still written as an empty array, so
        // it differs from an absent one after a round trip.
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
    // Must agree with operator==, which compares the same value: equal feeds need equal hashes.
    // The 1 or 0 mixed into the seed sets an empty address apart from a missing one, and all feeds
    // without an address are equal to each other.
    const auto url = feed.r_url();
    return url ? ::qHash(*url, ::qHash(1, seed)) : ::qHash(0, seed);
}

} // namespace pantry

#include "extensions/share/Dishview.h"

#include "framework/text/UrlStrings.h"
#include "platform/dispatch/Queue.h"

#include <QRegularExpression>

namespace nimo {

Dishview::Dishview(std::weak_ptr<DishviewHandler> handler) : handler(std::move(handler))
{
}

void Dishview::load(const QList<ShareItem>& items)
{
    std::optional<ShareItem> page, link, text;
    for (const ShareItem& item : items) {
        switch (item.kind) {
        case ShareItem::Kind::page:
            page = item;
            break;
        case ShareItem::Kind::link:
            link = item;
            break;
        case ShareItem::Kind::text:
            text = item;
            break;
        }
    }
    if (page) {
        loadPage(*page);
    } else if (link) {
        if (const auto url = pantry::String::url(link->url))
            loadUrl(url->toString(QUrl::FullyEncoded));
        else
            notFoundLater();
    } else if (text) {
        loadText(text->text);
    } else {
        notFoundLater();
    }
}

namespace {

// The web address a page names as its own (<link rel="canonical" href="...">), if any.
std::optional<QString> canonicalAddress(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<link\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression canonical(QStringLiteral("\\brel\\s*=\\s*[\"']?canonical[\"'\\s/>]"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    auto links = tag.globalMatch(html);
    while (links.hasNext()) {
        const QString link = links.next().captured();
        const auto address = href.match(link);
        if (!canonical.match(link).hasMatch() || !address.hasMatch())
            continue;
        const QString value = (address.captured(1) + address.captured(2) + address.captured(3)).trimmed();
        const auto url = pantry::String::url(QString(value).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        if (url && (url->scheme() == u"http" || url->scheme() == u"https"))
            return url->toString(QUrl::FullyEncoded);
    }
    return std::nullopt;
}

} // namespace

void Dishview::loadPage(const ShareItem& page)
{
    const auto url = pantry::String::url(page.url);
    if (page.html.trimmed().isEmpty() || !url) {
        notFoundLater();
        return;
    }
    // A page saved on this computer is what the user has: it is not fetched again. The web
    // address it names for itself stays the recipe's source.
    const bool isLiveData = url->scheme() == u"http" || url->scheme() == u"https";
    std::weak_ptr<Dishview> weak = weak_from_this();
    const QString html = page.html;
    const QString address =
        isLiveData ? url->toString(QUrl::FullyEncoded) : canonicalAddress(html).value_or(url->toString(QUrl::FullyEncoded));
    platform::Queue::main().async([weak, html, address, isLiveData] {
        if (!weak.lock())
            return;
        pantry::Pantry::withHtml(html, address, isLiveData, false, std::nullopt,
                                 [weak](std::optional<pantry::Pantry> result) {
                                     if (auto dishview = weak.lock())
                                         dishview->report(result);
                                 });
    });
}

void Dishview::loadText(const QString& text)
{
    if (const auto url = urlFromText(text))
        loadUrl(url->toString(QUrl::FullyEncoded));
    else
        notFoundLater();
}

void Dishview::loadUrl(const QString& url)
{
    std::weak_ptr<Dishview> weak = weak_from_this();
    pantry::Pantry::withUrl(url, std::nullopt, false, std::nullopt, [weak](std::optional<pantry::Pantry> result) {
        if (auto dishview = weak.lock())
            dishview->report(result);
    });
}

namespace {

// The text up to its first white space.
QString firstWord(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    const qsizetype end = text.indexOf(space);
    return end < 0 ? text : text.left(end);
}

} // namespace

// An address ends where its word ends: read with the words after it ("so good!"), it would
// take them into its path, percent-encoded, and name a page that is not there.
std::optional<QUrl> Dishview::urlFromText(const QString& text)
{
    if (text.startsWith(QStringLiteral("http")))
        if (auto url = pantry::String::url(firstWord(text)))
            return url;
    // With several addresses, which one was meant is unclear.
    static const QString secure = QStringLiteral("https://");
    const qsizetype start = text.indexOf(secure);
    if (start < 0 || text.indexOf(secure, start + 1) >= 0)
        return std::nullopt;
    return pantry::String::url(firstWord(text.mid(start)));
}

void Dishview::report(const std::optional<pantry::Pantry>& result)
{
    if (!result || result->isEmpty()) {
        recipeNotFound();
        return;
    }
    if (!loadImage) {
        recipeFound(*result);
        return;
    }
    std::weak_ptr<Dishview> weak = weak_from_this();
    const pantry::Pantry found = *result;
    found.load([weak, found] {
        if (auto dishview = weak.lock())
            dishview->recipeFound(found);
    });
}

void Dishview::notFoundLater()
{
    // A turn of the main queue later, as when the extraction answers.
    std::weak_ptr<Dishview> weak = weak_from_this();
    platform::Queue::main().async([weak] {
        if (auto dishview = weak.lock())
            dishview->recipeNotFound();
    });
}

void Dishview::recipeNotFound()
{
    if (auto told = handler.lock())
        told->recipeNotFound();
}

void Dishview::recipeFound(const pantry::Pantry& result)
{
    if (auto told = handler.lock())
        told->recipeFound(result);
}

} // namespace nimo

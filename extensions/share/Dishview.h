#pragma once

#include "framework/extraction/Pantry.h"

#include <QList>
#include <memory>
#include <optional>

namespace nimo {

// One thing handed to the share program: a page with its HTML and address, a link, or a
// text that may hold a link.
struct ShareItem {
    enum class Kind { page, link, text };
    Kind kind = Kind::text;
    // A page's HTML; its address, or the link; or the text.
    QString html, url, text;

    static ShareItem page(QString html, QString url) { return {Kind::page, std::move(html), std::move(url), {}}; }
    static ShareItem link(QString url) { return {Kind::link, {}, std::move(url), {}}; }
    static ShareItem plainText(QString text) { return {Kind::text, {}, {}, std::move(text)}; }
};

// Told what the page loader found.
class DishviewHandler {
public:
    virtual ~DishviewHandler() = default;
    virtual void recipeNotFound() = 0;
    virtual void recipeFound(const pantry::Pantry& result) = 0;
};

// The page loader of both extensions: it runs the page extraction and tells its handler
// either that a recipe was found, with the extraction's result, or that none was. A result
// with fewer than two ingredient and instruction lines together counts as none. The handler
// is held weakly: once it is gone, nothing is told.
class Dishview : public std::enable_shared_from_this<Dishview> {
public:
    explicit Dishview(std::weak_ptr<DishviewHandler> handler);

    // The result's main image is downloaded before the found report (the share extension).
    bool loadImage = true;
    std::weak_ptr<DishviewHandler> handler;

    // Reads the recipe of what was shared: the last page if there is one, else the last link,
    // else the last text. A page's HTML is read as it is, with its scripts never run and
    // nothing it names fetched; a page on this computer is never downloaded in its place.
    // Exactly one report follows, on the main queue.
    void load(const QList<ShareItem>& items);
    // Extracts the recipe of the page at the address; the report comes on the main queue.
    void loadUrl(const QString& url);
    // The address in a shared text: the text itself when it starts with "http", else the
    // one "https://" address in it. Either ends at the first white space after it, so words
    // after an address are no part of it. None for a text with no address, with two
    // "https://" addresses, or with only a plain "http://" one after other words.
    static std::optional<QUrl> urlFromText(const QString& text);
    // What an extraction gave: reports found or not found.
    void report(const std::optional<pantry::Pantry>& result);

private:
    void loadPage(const ShareItem& page);
    void loadText(const QString& text);
    void notFoundLater();
    void recipeNotFound();
    void recipeFound(const pantry::Pantry& result);
};

} // namespace nimo

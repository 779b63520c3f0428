#pragma once

#include "framework/extraction/Pantry.h"

#include <memory>
#include <optional>

namespace nimo {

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
    void recipeNotFound();
    void recipeFound(const pantry::Pantry& result);
};

} // namespace nimo

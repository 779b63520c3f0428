#pragma once

#include "framework/ui/Image.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace pantry {

// The three long texts of a recipe, from which its language is told.
class RecipeLanguage {
public:
    virtual ~RecipeLanguage() = default;
    // Instruction lines joined by line feeds.
    virtual std::optional<QString> instructions() const = 0;
    // Ingredient lines joined by line feeds.
    virtual std::optional<QString> ingredients() const = 0;
    // The description.
    virtual std::optional<QString> text() const = 0;
};

// A place a recipe comes from: a blank recipe, a web page, a recipe file, the library, a
// feed or an opened document. A Recipe reads every source through this interface.
class RecipeStore : public RecipeLanguage {
public:
    virtual std::optional<QDateTime> date() const = 0;
    virtual std::optional<QString> id() const = 0;
    virtual std::optional<QString> link() const = 0;
    // Sources may decode their pictures on every read.
    virtual QList<Image> allImages() const = 0;
    virtual std::optional<QString> title() const = 0;
    virtual std::optional<QString> nutrition() const = 0;
    virtual std::optional<QString> notes() const = 0;
    virtual QStringList categories() const = 0;
    virtual std::optional<QString> yield() const = 0;
    virtual std::optional<QString> prepTime() const = 0;
    virtual std::optional<QString> cookTime() const = 0;
    virtual std::optional<QString> totalTime() const = 0;
    // Nothing in the source is worth showing as a recipe.
    virtual bool isEmpty() const = 0;
    // The app link of the recipe; only library recipes have one.
    virtual std::optional<QUrl> nimoLink() const { return std::nullopt; }
    // The source is a recipe of the user's library.
    virtual bool isPersistent() const = 0;
    // Whether the other source is the same recipe source.
    virtual bool equal(const RecipeStore& other) const = 0;
    // Told just before a Recipe over this source is copied into the library.
    virtual void recipeWillSave() = 0;
};

// A source whose ingredients and instructions came from the on-device text classifier.
class RecipeML {
public:
    virtual ~RecipeML() = default;
    virtual bool isML() const = 0;
};

} // namespace pantry

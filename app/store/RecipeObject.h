#pragma once

#include "app/store/StoredRecipe.h"
#include "platform/objects/FetchRequest.h"
#include "platform/objects/StoreError.h"

#include <QSizeF>
#include <memory>
#include <vector>

namespace platform {
class Context;
class PersistentStore;
} // namespace platform

namespace nimo {

class RecipeImageObject;
class RecipeTag;

// A recipe of the library, in the synchronised store. Its categories are shared tags of its
// store, matched ignoring letter case; its pictures are numbered image objects.
class RecipeObject : public StoredRecipe {
public:
    // Image indexes are 16-bit: a recipe holds at most this many pictures.
    static constexpr int maxImageCount = 32768;

    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("RecipeObject")); }
    // Recipes of the active store only.
    static platform::FetchRequest activeStoreFetchRequest();
    // The same request limited to the given store; nothing is found without one.
    static platform::FetchRequest storeFetchRequest(const QString& entity,
                                                    const std::shared_ptr<platform::PersistentStore>& store);
    static platform::FetchRequest listFetchRequest() { return activeStoreFetchRequest(); }
    // The first recipe of the active store with exactly this id or title, in the store's
    // view context (main queue); none when there is none or the fetch fails.
    static std::shared_ptr<RecipeObject> find(const QString& id);
    static std::shared_ptr<RecipeObject> findTitle(const QString& title);
    // As find(id), with the error of a fetch that failed: a store that could not be read says
    // nothing of whether the recipe is in it.
    struct Found {
        std::shared_ptr<RecipeObject> recipe;
        std::optional<platform::StoreError> error;
    };
    static Found lookUp(const QString& id);
    // The cache key of a thumbnail of one stored image at one size.
    static QString thumbnailKey(const QSizeF& size, const platform::ObjectID& image);

    QStringList categories() const override;
    // Attaches the store's tags for the names (making the missing ones) and detaches the
    // others; blank names are dropped. Tags are looked up and made in the active store, or
    // in the given one (work off the main queue passes the store it was handed).
    void setCategories(const QStringList& names);
    void setCategories(const QStringList& names, const std::shared_ptr<platform::PersistentStore>& store);
    void addTo(const QString& category);
    void removeFrom(const QString& category);

    std::vector<std::shared_ptr<RecipeTag>> orderedTags() const;
    std::vector<std::shared_ptr<RecipeImageObject>> orderedImages() const;
    QList<pantry::Image> allImages() const override;
    bool hasImages() const { return countOf(QStringLiteral("images")) > 0; }
    // Makes the objects the recipe's pictures in list order. A stored picture whose bytes
    // come again keeps its object; the others are deleted, as are the new objects that
    // duplicate a kept one. More pictures than the index can number are refused, changing
    // nothing.
    std::optional<platform::StoreError> setImages(const std::vector<std::shared_ptr<RecipeImageObject>>& images);

    std::optional<QUrl> nimoLink() const override;
    bool isPersistent() const override { return true; }
    bool equal(const pantry::RecipeStore& other) const override { return &other == this; }

    bool favorite() const override { return boolean(QStringLiteral("favorite")); }
    void setFavorite(bool value) { setBoolean(QStringLiteral("favorite"), value); }
    bool wantToCook() const override { return boolean(QStringLiteral("wantToCook")); }
    void setWantToCook(bool value) { setBoolean(QStringLiteral("wantToCook"), value); }
    void loadThumbnail(const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                       ThumbnailHandler handler) override;
    bool skipsImport() const override { return false; }
    int importMark() const override { return 2; }

protected:
    void awakeFromInsert() override { dateIfUndated(); }
};

// One picture of a library recipe: its encoded bytes, pixel size and position.
class RecipeImageObject : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("RecipeImageObject")); }
    static platform::FetchRequest activeStoreFetchRequest();
    // A new image object holding the picture's original bytes, in the given store (the
    // active one when none is given).
    static std::shared_ptr<RecipeImageObject> make(const pantry::Image& image, platform::Context& context,
                                                   const std::shared_ptr<platform::PersistentStore>& store);
    static std::shared_ptr<RecipeImageObject> make(const pantry::Image& image, platform::Context& context);
    static std::vector<std::shared_ptr<RecipeImageObject>>
    objects(const QList<pantry::Image>& images, platform::Context& context,
            const std::shared_ptr<platform::PersistentStore>& store);

    qint16 index() const { return int16(QStringLiteral("index")); }
};

// One category, shared by every recipe of its store that carries it.
class RecipeTag : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("RecipeTag")); }
    static platform::FetchRequest activeStoreFetchRequest();

    std::optional<QString> title() const { return string(QStringLiteral("title")); }
};

} // namespace nimo

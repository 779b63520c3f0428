#pragma once

#include "app/store/StoredRecipe.h"
#include "platform/objects/FetchRequest.h"

#include <memory>

namespace nimo {

// A feed subscription, synchronised.
class FeedObject : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("FeedObject")); }
    // The first subscription with this id in either synchronised store (view context, main
    // queue); none when there is none or the fetch fails.
    static std::shared_ptr<FeedObject> find(const QString& id);

    std::optional<QString> id() const { return string(QStringLiteral("id")); }
};

// The state of a feed on this device.
class FeedLocalObject : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("FeedLocalObject")); }
    // As FeedObject::find, in the local store.
    static std::shared_ptr<FeedLocalObject> find(const QString& id);
};

// A recipe fetched from a feed entry, kept in the local store with at most one picture.
class FeedRecipeObject : public StoredRecipe, public pantry::RecipeML {
public:
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("FeedRecipeObject")); }
    static platform::FetchRequest listFetchRequest() { return fetchRequest(); }

    // Makes the picture the recipe's only one, deleting the one it replaces; none (or no
    // context) clears it.
    void setImage(const std::optional<pantry::Image>& image);
    QList<pantry::Image> allImages() const override;
    bool hasImages() const { return bool(toOne(QStringLiteral("image"))); }

    QStringList categories() const override { return {}; }
    bool isPersistent() const override { return false; }
    bool equal(const pantry::RecipeStore& other) const override { return &other == this; }
    bool isML() const override { return boolean(QStringLiteral("isML")); }

    bool favorite() const override { return false; }
    bool wantToCook() const override { return false; }
    void loadThumbnail(const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                       ThumbnailHandler handler) override;
    bool skipsImport() const override { return false; }
    int importMark() const override { return 2; }
};

// The picture of a feed recipe.
class FeedRecipeImageObject : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest()
    {
        return platform::FetchRequest(QStringLiteral("FeedRecipeImageObject"));
    }
};

// A feed entry already stored; logged entries are not fetched again.
class FeedRecipeLog : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("FeedRecipeLog")); }
};

} // namespace nimo

#pragma once

#include "app/store/StoredRecipe.h"
#include "platform/objects/FetchRequest.h"

#include <functional>
#include <memory>
#include <vector>

namespace nimo {

class DocumentRecipeImageObject;

// An opened recipe file whose recipes await review.
class DocumentObject : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest() { return platform::FetchRequest(QStringLiteral("DocumentObject")); }
};

// A recipe read from an opened file, staged in the local store for review and import.
class DocumentRecipeObject : public StoredRecipe {
public:
    // Recipes imported per chunk: one save and one release of memory each. The first chunk
    // shows soon; each next one doubles up to the largest, as every save costs the screens
    // that show the library a pass over their rows.
    static constexpr int importChunkSize = 500;
    static constexpr int largestImportChunkSize = 4000;

    static platform::FetchRequest fetchRequest()
    {
        return platform::FetchRequest(QStringLiteral("DocumentRecipeObject"));
    }
    static platform::FetchRequest listFetchRequest() { return fetchRequest(); }
    // The first staged recipe with this id (local view context, main queue); none when
    // there is none or the fetch fails.
    static std::shared_ptr<DocumentRecipeObject> find(const QString& id);

    // The categories as staged in `tags`: names joined by ",", a comma inside a name
    // written as "\,", a backslash as "\\".
    static QString tagsText(const QStringList& categories);
    static QStringList categoriesFromTags(const QString& tags);

    // Copies staged recipes into the library in chunks, removing each chunk from the local
    // store once its copies are saved. Call inside a perform of the local background
    // context, which owns the recipes. The completion runs on the main queue with the
    // number imported; a chunk that fails to save stays staged.
    static void importIntoLibrary(const std::vector<std::shared_ptr<DocumentRecipeObject>>& recipes,
                                  std::function<void(int imported)> completion);

    QStringList categories() const override;
    std::vector<std::shared_ptr<DocumentRecipeImageObject>> orderedImages() const;
    QList<pantry::Image> allImages() const override;
    bool hasImages() const { return countOf(QStringLiteral("images")) > 0; }

    bool isPersistent() const override { return false; }
    bool equal(const pantry::RecipeStore& other) const override { return &other == this; }

    bool favorite() const override { return boolean(QStringLiteral("favorite")); }
    bool wantToCook() const override { return boolean(QStringLiteral("wantToCook")); }
    void loadThumbnail(const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                       ThumbnailHandler handler) override;
    bool skipsImport() const override { return existing() || !importing(); }
    int importMark() const override { return existing() || importing() ? 1 : 0; }

    bool existing() const { return boolean(QStringLiteral("existing")); }
    bool importing() const { return boolean(QStringLiteral("importing")); }

protected:
    void awakeFromInsert() override { dateIfUndated(); }
};

// One picture of a staged recipe.
class DocumentRecipeImageObject : public platform::ManagedObject {
public:
    static platform::FetchRequest fetchRequest()
    {
        return platform::FetchRequest(QStringLiteral("DocumentRecipeImageObject"));
    }
    qint16 index() const { return int16(QStringLiteral("index")); }
};

} // namespace nimo

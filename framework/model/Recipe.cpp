/*
 * Holds an editable copy of a recipe's fields over a shared source, along with the process-wide
 * hooks of programs that have a store. Construction, reload and a change of source copy the fields
 * by walking the field table. Edits touch only the copies, while questions about links, markup or
 * emptiness still go to the source. The source must not be null, since the constructor already
 * calls it.
 */
#include "framework/model/Recipe.h"

#include "framework/model/RecipeEmptyStore.h"
#include "framework/model/RecipeSaving.h"

#include <QHashFunctions>
#include <QMutex>
#include <typeinfo>

namespace pantry {

namespace {

struct Hooks {
    QMutex mutex;
    std::shared_ptr<RecipeStoreReadable> storeReader;
    std::shared_ptr<RecipeSaving> saving;
};

Hooks& hooks()
{
    // Built on first use, so it does not depend on the order in which other statics are set up.
    static Hooks instance;
    return instance;
}

void combine(size_t& seed, size_t value)
{
    // The shifted seed makes the result depend on order, so the same categories in another order
    // usually hash differently.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void feed(size_t& seed, const std::optional<QString>& text)
{
    // Presence goes in first, which sets an absent text apart from an empty one.
    combine(seed, text.has_value() ? 1 : 0);
    if (text)
        combine(seed, qHash(*text));
}

} // namespace

Recipe::Recipe(std::shared_ptr<RecipeStore> store, bool loadImages) : store_(std::move(store))
{
    isExisting_ = store_->isPersistent();
    reload(loadImages);
}

std::shared_ptr<Recipe> Recipe::empty(const std::optional<QString>& title)
{
    return std::make_shared<Recipe>(std::make_shared<EmptyStore>(title), true);
}

std::shared_ptr<RecipeStore> Recipe::emptyStore()
{
    return std::make_shared<EmptyStore>();
}

RecipeStoreReadable* Recipe::storeReader()
{
    QMutexLocker lock(&hooks().mutex);
    return hooks().storeReader.get();
}

void Recipe::setStoreReader(std::shared_ptr<RecipeStoreReadable> reader)
{
    QMutexLocker lock(&hooks().mutex);
    hooks().storeReader = std::move(reader);
}

RecipeSaving* Recipe::saving()
{
    QMutexLocker lock(&hooks().mutex);
    return hooks().saving.get();
}

void Recipe::setSaving(std::shared_ptr<RecipeSaving> saving)
{
    QMutexLocker lock(&hooks().mutex);
    hooks().saving = std::move(saving);
}

std::optional<QUrl> Recipe::nimoLink() const
{
    return store_->nimoLink();
}

bool Recipe::isML() const
{
    const auto* ml = dynamic_cast<const RecipeML*>(store_.get());
    return ml && ml->isML();
}

bool Recipe::isEmpty() const
{
    // Looks at the source, not at the edited copies: typing a title into a new recipe does not
    // make it non-empty.
    return !isExisting_ && store_->isEmpty();
}

bool Recipe::usesEmptyStore() const
{
    return dynamic_cast<const EmptyStore*>(store_.get()) != nullptr;
}

RecipeFields RecipeFields::of(const RecipeStore& source)
{
    RecipeFields fields;
    // The table entry names both the member to fill and the getter to ask. The identifier is
    // copied too.
    forEachRecipeText([&](const RecipeField& field) { fields.*field.text = (source.*field.read)(); });
    fields.categories = source.categories();
    return fields;
}

void Recipe::reload(bool images)
{
    fields_ = RecipeFields::of(*store_);
    // Without the flag the present pictures stay as they are, edits included.
    if (images)
        images_ = store_->allImages();
}

void Recipe::replaceStore(std::shared_ptr<RecipeStore> store, bool reloadFields)
{
    store_ = std::move(store);
    isExisting_ = store_->isPersistent();
    // Without a reload the edited values carry over to the new source.
    if (reloadFields)
        reload(true);
}

size_t Recipe::hashValue() const
{
    const RecipeStore& source = *store_;
    // The reference makes typeid give the source's actual class, not RecipeStore.
    size_t seed = typeid(source).hash_code();
    // Not the identifier: recipes with equal identifiers are equal whatever their texts.
    forEachRecipeText([&](const RecipeField& field) {
        if (field.kind == RecipeField::Kind::Text)
            feed(seed, fields_.*field.text);
    });
    combine(seed, size_t(fields_.categories.size()));
    for (const QString& category : fields_.categories)
        combine(seed, qHash(category));
    return seed;
}

bool operator==(const Recipe& left, const Recipe& right)
{
    const auto& leftId = left.fields_.id;
    const auto& rightId = right.fields_.id;
    if (leftId && rightId && *leftId == *rightId)
        return true;
    // Unsaved recipes have no identifier; only their sources can tell whether they are one.
    return left.store_->equal(*right.store_);
}

} // namespace pantry

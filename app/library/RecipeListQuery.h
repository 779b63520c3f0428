#pragma once

#include "app/shell/Source.h"
#include "platform/objects/FetchRequest.h"
#include "platform/objects/ObjectID.h"

#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pantry {
class RecipeStore;
}

namespace nimo {

class StoredRecipe;

// What a recipe list fetches for the Recipes section's selected entry, and how it orders it.
namespace RecipeListQuery {

enum Sort { byTitle = 1, newestFirst = 2, oldestFirst = 3 };

inline const QString sectionIdentifier = QStringLiteral("Recipes");

// The order of a sort value; anything unknown orders by title.
platform::SortDescriptor sortDescriptor(int sort);

struct Query {
    platform::Predicate predicate;
    std::vector<platform::SortDescriptor> sortDescriptors;
    // Whether the list offers the sort choices: every entry but Most Recent.
    bool sortable = true;
};

// A category row lists its recipes, Most Recent everything newest first, Want to Cook and
// Favorites the marked ones, Uncategorized those without a category, anything else all.
Query query(const std::optional<Source::Item>& entry, int sort);
void configure(platform::FetchRequest& request, const Query& query);

} // namespace RecipeListQuery

// One field a search looks in. Scopes are the same scope when their titles are.
struct SearchScope {
    enum class Field { title, description, source, ingredients, instructions, notes };
    Field field = Field::title;
    QString rawValue;
    bool defaultSelected = false;
    bool selected = false;
    friend bool operator==(const SearchScope& a, const SearchScope& b) { return a.rawValue == b.rawValue; }
};

// The six scopes of one search field; title and ingredients are searched unless turned off.
class SearchScopes {
public:
    SearchScopes();
    SearchScope title, description, source, ingredients, instructions, notes;
    // In display order: title, ingredients, instructions, source, notes, description.
    QList<SearchScope*> all();
    QList<const SearchScope*> all() const;
    void resetToDefaults();
};

// The text of the object's URI, made without a URL parser: a list keys thousands of rows by
// it. The same text as the URI representation's.
QString objectUriText(const platform::ObjectID& id);

// Words of a search text, each compared ignoring case and accents.
QStringList searchWords(const QString& text);
QString foldedForSearch(const QString& text);
std::optional<QString> searchField(const pantry::RecipeStore& recipe, SearchScope::Field field);

// Whether every word of the text is in some selected scope's field. No words match every
// recipe; without scopes nothing matches.
bool recipeMatches(const pantry::RecipeStore& recipe, const QString& text, const SearchScopes* scopes);

// The folded fields of a list's recipes, kept until the list's content changes, so that a typed
// character costs one pass of substring tests and no folding.
class SearchIndex {
public:
    const QString& folded(const StoredRecipe& recipe, SearchScope::Field field);
    void clear() { folded_.clear(); }
    // The same rule as recipeMatches, with the text's words folded already.
    bool matches(const StoredRecipe& recipe, const QStringList& foldedWords, const SearchScopes* scopes);

private:
    // A recipe's fields, each folded on first use; an absent field is a null text.
    struct Folded {
        std::array<QString, 6> texts;
        std::bitset<6> made;
    };
    static const QString& folded(Folded& entry, const StoredRecipe& recipe, SearchScope::Field field);
    QHash<const void*, Folded> folded_;
};

// The list's objects in display order: fetched, ordered by the sort block, without the
// excluded ones, then narrowed by the filter.
struct RecipePipeline {
    using Object = std::shared_ptr<StoredRecipe>;
    std::function<bool(const Object&, const Object&)> sortBlock;
    std::function<bool(const Object&)> excludeBlock;
    std::function<bool(const Object&)> filterBlock;
    // What the filter kept the last time it ran; empty without a filter.
    std::vector<Object> filteredObjects;
    std::vector<Object> objects(std::vector<Object> fetched);
};

// Orders a list's recipes as the store would for the same sort descriptor: absent values
// first, ties in fetch order. A recipe's keys are made once for every list of the process
// (RecipeListKeys), and a list keeps those of what it fetched, so that a new list, a change of
// entry or of sort reads no recipe again.
class RecipeSortKeys {
public:
    struct Key {
        bool present = false;
        quint64 prefix = 0;
        QByteArray bytes;
        // Negative when this key orders first: absent before present, then by the bytes.
        int compare(const Key& other) const;
    };

    static void sort(std::vector<RecipePipeline::Object>& objects, const platform::SortDescriptor& descriptor);

    // The fetched recipes in the descriptor's order; `fetched` is the list given since the
    // last forget(), or that list with recipes added at its end: only those are keyed, and
    // merged into the order kept for the same descriptor.
    std::vector<RecipePipeline::Object> sorted(const std::vector<RecipePipeline::Object>& fetched,
                                               const platform::SortDescriptor& descriptor);
    void forget();

private:
    static std::vector<Key> keys(const std::vector<RecipePipeline::Object>& objects, bool byTitle, size_t from = 0);
    // The positions of the keys in their order, ties by position as a stable sort keeps them.
    static std::vector<int> rank(const std::vector<Key>& keys, bool ascending, int from = 0);

    std::optional<std::vector<Key>> titleKeys_, dateKeys_;
    // The last order made, by position in the fetched list, and what it was made by.
    std::vector<int> order_;
    QString orderKey_;
    bool orderAscending_ = true;
};

// What lists make of a recipe and keep while it is unchanged: the text of its URI and its sort
// keys. Kept for every list of the process until the recipe's context reports a change, or the
// store is loaded again.
class RecipeListKeys {
public:
    struct Entry;
    static const QString& uri(const StoredRecipe& recipe);
    static const RecipeSortKeys::Key& title(const StoredRecipe& recipe);
    static const RecipeSortKeys::Key& date(const StoredRecipe& recipe);
    // Makes at once, on several threads, the URIs and (with `titles`) the title keys of
    // recipes that have none yet: a first list of thousands makes them all.
    static void make(const std::vector<std::shared_ptr<StoredRecipe>>& recipes, bool titles);
    static void forget();
    // The recipe changed: what was made of it is made again when next asked for.
    static void forget(const StoredRecipe& recipe);

private:
    static Entry& of(const StoredRecipe& recipe);
};

} // namespace nimo

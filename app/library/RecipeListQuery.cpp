/*
 * Turns a sidebar entry and a sort choice into a fetch, then filters and orders what was fetched.
 * Search words and recipe fields are folded alike and compared as substrings. Ordering goes
 * through byte keys that a process-wide cache keeps per recipe, next to its URI text; changes told
 * by the recipes' context mark entries stale, and of() remakes them when next asked. Sorted orders
 * are positions in the fetched list, so forget() must be called when that list changes other than
 * by gaining recipes at its end.
 */
#include "app/library/RecipeListQuery.h"

#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/store/RecipeObject.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"
#include "platform/objects/TextCompare.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <numeric>
#include <span>

namespace nimo {

namespace RecipeListQuery {

platform::SortDescriptor sortDescriptor(int sort)
{
    switch (sort) {
    case oldestFirst:
        return {QStringLiteral("date"), true};
    case newestFirst:
        return {QStringLiteral("date"), false};
    default:
        return {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive};
    }
}

// Without an entry, or with one that no case knows, there is no predicate and the chosen sort
// stands. A category needs its object as well as the id prefix, since the predicate is built from
// the object's ID.
Query query(const std::optional<Source::Item>& entry, int sort)
{
    Query result;
    result.sortDescriptors = {sortDescriptor(sort)};
    if (!entry)
        return result;
    if (entry->representedObject && entry->id.startsWith(Source::categoryIdPrefix))
        result.predicate = platform::Predicate::member(entry->representedObject->objectID(), QStringLiteral("tags"));
    else if (entry->id == Content::EntryId::recentRecipes) {
        // The recent list is defined by its order alone, so newest first replaces the user's sort
        // and the list is marked not sortable. There is no predicate: older recipes stay in it.
        result.sortDescriptors = {sortDescriptor(newestFirst)};
        result.sortable = false;
    } else if (entry->id == Content::EntryId::wantToCook)
        result.predicate = platform::Predicate::equal(QStringLiteral("wantToCook"), true);
    else if (entry->id == Content::EntryId::favorites)
        result.predicate = platform::Predicate::equal(QStringLiteral("favorite"), true);
    else if (entry->id == Content::EntryId::uncategorized)
        result.predicate = platform::Predicate::count(QStringLiteral("tags"), platform::Predicate::Op::Equal, 0);
    return result;
}

void configure(platform::FetchRequest& request, const Query& query)
{
    request.predicate = query.predicate;
    request.sortDescriptors = query.sortDescriptors;
}

} // namespace RecipeListQuery

namespace {

SearchScope makeScope(SearchScope::Field field, const char* key, bool on)
{
    return {field, localized::text(QString::fromLatin1(key)), on, on};
}

} // namespace

SearchScopes::SearchScopes()
    : title(makeScope(SearchScope::Field::title, "recipe.Title", true)),
      description(makeScope(SearchScope::Field::description, "recipe.Description", false)),
      source(makeScope(SearchScope::Field::source, "recipe.Source", false)),
      ingredients(makeScope(SearchScope::Field::ingredients, "recipe.Ingredients", true)),
      instructions(makeScope(SearchScope::Field::instructions, "recipe.Instructions", false)),
      notes(makeScope(SearchScope::Field::notes, "recipe.Notes", false))
{
}

QList<SearchScope*> SearchScopes::all()
{
    // The order is repeated by hand in the const overload and in everyWordInScopes(), so a new
    // scope has to go into all three. The pointers lead into this object.
    return {&title, &ingredients, &instructions, &source, &notes, &description};
}

QList<const SearchScope*> SearchScopes::all() const
{
    return {&title, &ingredients, &instructions, &source, &notes, &description};
}

void SearchScopes::resetToDefaults()
{
    for (SearchScope* scope : all())
        scope->selected = scope->defaultSelected;
}

// Puts the text together by hand where it can, as a list needs one per recipe: key 42 of entity
// Recipe ends in /Recipe/p42. Null and temporary IDs, and names with other characters, go through
// uriRepresentation().
QString objectUriText(const platform::ObjectID& id)
{
    const auto asciiAlphanumeric = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    const QString& store = id.storeIdentifier();
    const QString& entity = id.entityName();
    // The part before the key is the same for every object of a store and entity; the IDs of one
    // fetch share their store's and entity's texts, so the last part made is tried first.
    struct Prefix {
        QString store, entity, text;
    };
    // Kept per thread, because make() can call this from several threads at once and no lock is
    // taken.
    thread_local Prefix last;
    thread_local QHash<QPair<QString, QString>, QString> prefixes;
    // isSharedWith() compares buffers, not characters. Equal texts in separate buffers merely miss
    // here and are looked up in the hash below.
    if (id.isNull() || id.isTemporaryID() || !store.isSharedWith(last.store) || !entity.isSharedWith(last.entity)) {
        // A store identifier is a UUID; anything a URL would have to encode takes the long way.
        const bool plain =
            !id.isNull() && !id.isTemporaryID() && !store.isEmpty() &&
            std::all_of(store.begin(), store.end(), [&](QChar c) { return asciiAlphanumeric(c) || c == u'-'; }) &&
            std::all_of(entity.begin(), entity.end(), [&](QChar c) { return asciiAlphanumeric(c) || c == u'_'; });
        if (!plain)
            return id.uriRepresentation().toString();
        auto prefix = prefixes.constFind({store, entity});
        if (prefix == prefixes.constEnd())
            prefix = prefixes.insert({store, entity}, QStringLiteral("objects://") + store.toLower() + u'/' + entity +
                                                          QStringLiteral("/p"));
        last = {store, entity, *prefix};
    }
    // Room for any 64-bit number with its sign, at most 20 characters. to_chars() writes no
    // terminating zero, hence the explicit length below.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, id.key()).ptr;
    QString text;
    text.reserve(last.text.size() + (end - digits));
    text.append(last.text);
    text.append(QLatin1StringView(digits, end - digits));
    return text;
}

QString foldedForSearch(const QString& text)
{
    return platform::TextCompare::fold(text, platform::Predicate::CaseInsensitive |
                                                 platform::Predicate::DiacriticInsensitive);
}

// Text of blanks alone gives an empty list, which matches every recipe. "  lemon  tart " gives two
// words, with no empty one between them.
QStringList searchWords(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList words;
    for (const QString& piece : text.split(space, Qt::SkipEmptyParts))
        words.append(foldedForSearch(piece));
    return words;
}

// The description scope reads text() and the source scope reads link(). No value comes back when
// the recipe lacks the field, or for a number outside the enumeration.
std::optional<QString> searchField(const pantry::RecipeStore& recipe, SearchScope::Field field)
{
    switch (field) {
    case SearchScope::Field::title:
        return recipe.title();
    case SearchScope::Field::description:
        return recipe.text();
    case SearchScope::Field::source:
        return recipe.link();
    case SearchScope::Field::ingredients:
        return recipe.ingredients();
    case SearchScope::Field::instructions:
        return recipe.instructions();
    case SearchScope::Field::notes:
        return recipe.notes();
    }
    return std::nullopt;
}

namespace {

// Each word must be in at least one selected scope, but not all in the same one: "lemon flour"
// matches a recipe with lemon in its title and flour in its ingredients. No words match
// everything; words with no scope selected match nothing. The pointer from fieldText is read
// before the next call, so that call may reuse its buffer.
template<typename FieldText>
bool everyWordInScopes(const QStringList& words, const SearchScopes* scopes, FieldText fieldText)
{
    if (words.isEmpty())
        return true;
    if (!scopes)
        return false;
    // In display order, as all() gives them; a list asks once per recipe, so nothing is allocated.
    const std::array<const SearchScope*, 6> every = {&scopes->title,  &scopes->ingredients, &scopes->instructions,
                                                     &scopes->source, &scopes->notes,       &scopes->description};
    std::array<const SearchScope*, 6> selected{};
    const auto end = std::copy_if(every.begin(), every.end(), selected.begin(),
                                  [](const SearchScope* scope) { return scope->selected; });
    return std::all_of(words.begin(), words.end(), [&](const QString& word) {
        return std::any_of(selected.begin(), end, [&](const SearchScope* scope) {
            const QString* text = fieldText(scope->field);
            return text && text->contains(word);
        });
    });
}

} // namespace

bool recipeMatches(const pantry::RecipeStore& recipe, const QString& text, const SearchScopes* scopes)
{
    // Holds one folded field at a time, outside the lambda so that the returned pointer stays
    // good. Each word folds the fields again; SearchIndex spares a whole list that work.
    std::optional<QString> folded;
    return everyWordInScopes(searchWords(text), scopes, [&](SearchScope::Field field) -> const QString* {
        const auto value = searchField(recipe, field);
        if (!value)
            return nullptr;
        folded = foldedForSearch(*value);
        return &*folded;
    });
}

// The made flag is needed because a null text also stands for a field the recipe lacks. Once made,
// a text isn't checked against the recipe again.
const QString& SearchIndex::folded(Folded& entry, const StoredRecipe& recipe, SearchScope::Field field)
{
    const auto index = size_t(field);
    if (!entry.made[index]) {
        const auto value = searchField(recipe, field);
        entry.texts[index] = value ? foldedForSearch(*value) : QString();
        entry.made[index] = true;
    }
    return entry.texts[index];
}

const QString& SearchIndex::folded(const StoredRecipe& recipe, SearchScope::Field field)
{
    return folded(folded_[&recipe], recipe, field);
}

// The words must come from searchWords(), as they are compared with folded text unchanged. The
// entry's address may be kept across fields because nothing else is added to folded_ during the
// call.
bool SearchIndex::matches(const StoredRecipe& recipe, const QStringList& foldedWords, const SearchScopes* scopes)
{
    // One look-up per recipe, then its fields by position.
    Folded* entry = nullptr;
    return everyWordInScopes(foldedWords, scopes, [&](SearchScope::Field field) -> const QString* {
        if (!entry)
            entry = &folded_[&recipe];
        const QString& text = folded(*entry, recipe, field);
        return text.isNull() ? nullptr : &text;
    });
}

// Sorts, then excludes, then filters, each step only if its block is set. The sort is stable, so
// equal recipes keep the fetch order. excludeBlock drops what it returns true for, filterBlock
// keeps it.
std::vector<RecipePipeline::Object> RecipePipeline::objects(std::vector<Object> fetched)
{
    if (sortBlock)
        std::stable_sort(fetched.begin(), fetched.end(), sortBlock);
    if (excludeBlock)
        std::erase_if(fetched, excludeBlock);
    if (!filterBlock) {
        filteredObjects.clear();
        return fetched;
    }
    std::erase_if(fetched, [this](const Object& object) { return !filterBlock(object); });
    filteredObjects = fetched;
    return fetched;
}

namespace {

// Byte by byte, then the shorter first.
int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = qMin(a.size(), b.size());
    if (const int found = common ? std::memcmp(a.data(), b.data(), size_t(common)) : 0)
        return found;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A missing title leaves present false, so it differs from an empty one and comes before it when
// ascending.
RecipeSortKeys::Key titleKey(const std::optional<QString>& title)
{
    RecipeSortKeys::Key key;
    if (!title)
        return key;
    key.present = true;
    // From here on the key is compared byte by byte, with no more regard to language. For the
    // prefix, bytes 01 02 become 0x0102000000000000, short keys being filled up with zeros.
    key.bytes = platform::TextCompare::localizedSortKey(*title);
    // The leading bytes, most significant first, order most pairs without reading the key.
    for (qsizetype i = 0; i < 8; ++i)
        key.prefix = key.prefix << 8 | (i < key.bytes.size() ? quint8(key.bytes.at(i)) : 0);
    return key;
}

// Leaves bytes empty, so the prefix alone decides between two dates. One millisecond before the
// epoch becomes 0x7FFFFFFFFFFFFFFF and the epoch itself 0x8000000000000000, which keeps them in
// order.
RecipeSortKeys::Key dateKey(const StoredRecipe& recipe)
{
    RecipeSortKeys::Key key;
    if (const auto date = recipe.date()) {
        key.present = true;
        // Flipping the sign bit keeps the order of signed times among unsigned numbers.
        key.prefix = quint64(date->toMSecsSinceEpoch()) ^ (quint64(1) << 63);
    }
    return key;
}

} // namespace

struct RecipeListKeys::Entry {
    // Held weakly, so that a recipe goes with its context, and its address is known to be
    // another object's once it is gone.
    std::weak_ptr<const platform::ManagedObject> recipe;
    // Null until asked for.
    QString uri = QString();
    std::optional<RecipeSortKeys::Key> title = std::nullopt, date = std::nullopt;
    // Set instead of removing the entry, so that the positions kept in the cache stay right; of()
    // then remakes it in place.
    bool stale = false;
};

namespace {

// Entries that stay in place as more are added, made a few hundred at a time: a first list of
// thousands of recipes makes one per recipe.
class KeyEntries {
public:
    size_t size() const { return size_; }
    // Index 1300 is place 276 of the third block: 1300 / 512 is 2, and 1300 - 1024 is 276.
    RecipeListKeys::Entry& operator[](size_t index) { return blocks_[index / blockSize][index % blockSize]; }
    RecipeListKeys::Entry& push_back(RecipeListKeys::Entry entry)
    {
        // All blocks are full. Growing blocks_ moves only the pointers to the blocks, so
        // references handed out earlier stay good.
        if (size_ == blocks_.size() * blockSize)
            blocks_.push_back(std::make_unique<RecipeListKeys::Entry[]>(blockSize));
        return (*this)[size_++] = std::move(entry);
    }
    void clear()
    {
        blocks_.clear();
        size_ = 0;
    }

private:
    static constexpr size_t blockSize = 512;
    std::vector<std::unique_ptr<RecipeListKeys::Entry[]>> blocks_;
    size_t size_ = 0;
};

// Maps a recipe's address to its place in entries, so the two are filled and cleared together. No
// lock guards them: the cache is for one thread, and make() gives its helper threads only entries.
struct KeyCache {
    const platform::Context* context = nullptr;
    platform::NotificationCenter::Token changes;
    QHash<const StoredRecipe*, size_t> positions;
    KeyEntries entries;

    void clear()
    {
        const qsizetype size = positions.size();
        positions.clear();
        positions.reserve(size);
        entries.clear();
    }

    // Saved objects change their IDs, changed ones their values, and gone ones are made again
    // should they come back.
    void contextDidChange(const QVariantMap& changes)
    {
        const auto ids = [&](const QString& kind) { return changes.value(kind).value<platform::ObjectIDList>(); };
        QSet<platform::ObjectID> changed;
        for (const QString& kind : {QStringLiteral("inserted"), QStringLiteral("updated"), QStringLiteral("refreshed"),
                                    QStringLiteral("deleted")})
            for (const platform::ObjectID& id : ids(kind))
                changed.insert(id);
        if (changed.isEmpty())
            return;
        // Recipes that are gone can't be asked for their ID and are skipped here; of() notices
        // that they have expired.
        for (size_t i = 0; i < entries.size(); ++i)
            if (const auto recipe = entries[i].recipe.lock(); recipe && changed.contains(recipe->objectID()))
                entries[i].stale = true;
    }
};

KeyCache& keyCache()
{
    static KeyCache cache;
    return cache;
}

} // namespace

void RecipeListKeys::forget()
{
    keyCache().clear();
}

void RecipeListKeys::forget(const StoredRecipe& recipe)
{
    KeyCache& cache = keyCache();
    if (const auto found = cache.positions.constFind(&recipe); found != cache.positions.constEnd())
        cache.entries[*found].stale = true;
}

// Gives the recipe's entry, perhaps still empty; uri(), title() and date() fill in what they need.
// The reference lasts until forget() or a recipe of another context clears the cache.
RecipeListKeys::Entry& RecipeListKeys::of(const StoredRecipe& recipe)
{
    KeyCache& cache = keyCache();
    // A list shows the objects of one context; its changes say which entries are stale.
    if (recipe.managedObjectContext() != cache.context) {
        cache.clear();
        cache.context = recipe.managedObjectContext();
        cache.changes = platform::NotificationCenter::default_().addObserver(
            platform::Context::objectsDidChangeNotification, cache.context,
            [](const platform::Notification& notification) { keyCache().contextDidChange(notification.userInfo); });
    }
    const auto found = cache.positions.constFind(&recipe);
    if (found == cache.positions.constEnd()) {
        cache.positions.insert(&recipe, cache.entries.size());
        return cache.entries.push_back(Entry{recipe.weak_from_this()});
    }
    Entry& entry = cache.entries[*found];
    // An expired entry under this address belonged to an earlier object whose memory was used
    // again, so its values must not pass to this recipe.
    if (entry.stale || entry.recipe.expired())
        entry = Entry{recipe.weak_from_this()};
    return entry;
}

// The recipes must all be of one context: a switch in of() would clear the cache and leave the
// pointers gathered so far hanging. Each should be listed once, as two threads could otherwise
// fill the same entry.
void RecipeListKeys::make(const std::vector<std::shared_ptr<StoredRecipe>>& recipes, bool titles)
{
    // The recipes are read here, on their context's queue; only plain values go to the threads,
    // each filling entries of its own.
    struct Work {
        Entry* entry;
        std::optional<platform::ObjectID> id;
        std::optional<std::optional<QString>> title;
    };
    std::vector<Work> work;
    for (const auto& recipe : recipes) {
        Entry& entry = of(*recipe);
        const bool uri = entry.uri.isNull(), title = titles && !entry.title;
        if (uri || title)
            work.push_back({&entry, uri ? std::optional(recipe->objectID()) : std::nullopt,
                            title ? std::optional(recipe->title()) : std::nullopt});
    }
    const auto fill = [](std::span<Work> part) {
        for (Work& each : part) {
            if (each.id)
                each.entry->uri = objectUriText(*each.id);
            if (each.title)
                each.entry->title = titleKey(*each.title);
        }
    };
    // Below a few thousand recipes, handing out the work costs more than it saves.
    constexpr size_t slice = 2048;
    std::vector<std::span<Work>> parts;
    // With 5000 pieces of work the parts are 2048, 2048 and 904 long. They point into work, which
    // must not grow from here on.
    for (size_t from = 0; from < work.size(); from += slice)
        parts.emplace_back(work.data() + from, std::min(slice, work.size() - from));
    if (parts.size() < 2) {
        for (const auto& part : parts)
            fill(part);
        return;
    }
    // Waits until all parts are done, so work, a local here, outlasts the threads' use of it.
    QtConcurrent::blockingMap(parts, fill);
}

const QString& RecipeListKeys::uri(const StoredRecipe& recipe)
{
    Entry& entry = of(recipe);
    if (entry.uri.isNull())
        entry.uri = objectUriText(recipe.objectID());
    return entry.uri;
}

const RecipeSortKeys::Key& RecipeListKeys::title(const StoredRecipe& recipe)
{
    Entry& entry = of(recipe);
    if (!entry.title)
        entry.title = titleKey(recipe.title());
    return *entry.title;
}

const RecipeSortKeys::Key& RecipeListKeys::date(const StoredRecipe& recipe)
{
    Entry& entry = of(recipe);
    if (!entry.date)
        entry.date = dateKey(recipe);
    return *entry.date;
}

// Objects before from are skipped, their keys being kept already. A from beyond the end gives an
// empty list, and min() keeps the unsigned subtraction from wrapping round.
std::vector<RecipeSortKeys::Key> RecipeSortKeys::keys(const std::vector<RecipePipeline::Object>& objects, bool byTitle,
                                                      size_t from)
{
    std::vector<Key> made;
    made.reserve(objects.size() - std::min(from, objects.size()));
    for (size_t i = from; i < objects.size(); ++i)
        made.push_back(byTitle ? RecipeListKeys::title(*objects[i]) : RecipeListKeys::date(*objects[i]));
    return made;
}

// Keeps no keys or order of its own between calls, unlike sorted(). Each position occurs once in
// order, so the objects can be moved out.
void RecipeSortKeys::sort(std::vector<RecipePipeline::Object>& objects, const platform::SortDescriptor& descriptor)
{
    const auto order = rank(keys(objects, descriptor.key == u"title"), descriptor.ascending);
    std::vector<RecipePipeline::Object> sorted;
    sorted.reserve(objects.size());
    for (const int position : order)
        sorted.push_back(std::move(objects[size_t(position)]));
    objects = std::move(sorted);
}

// Keys and order are kept by position in the fetched list, and only sizes are compared. The
// recipes already keyed must stand where they stood at the last call, or forget() has to come
// first; a change of equal length goes unnoticed.
std::vector<RecipePipeline::Object> RecipeSortKeys::sorted(const std::vector<RecipePipeline::Object>& fetched,
                                                           const platform::SortDescriptor& descriptor)
{
    const bool byTitle = descriptor.key == u"title";
    auto& kept = byTitle ? titleKeys_ : dateKeys_;
    if (!kept || kept->size() > fetched.size()) {
        kept = keys(fetched, byTitle);
        order_.clear();
    } else if (kept->size() < fetched.size()) {
        auto added = keys(fetched, byTitle, kept->size());
        kept->insert(kept->end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    }
    // The keys serve both directions, so a changed sort needs only a new ranking, not new keys.
    const bool sameOrder = orderKey_ == descriptor.key && orderAscending_ == descriptor.ascending;
    if (!sameOrder || order_.empty() || order_.size() > kept->size()) {
        order_ = rank(*kept, descriptor.ascending);
    } else if (order_.size() < kept->size()) {
        // Recipes added at the end are ordered among themselves and merged into the kept order:
        // their positions come after every kept one, as a stable sort would place them on a tie.
        const auto added = rank(*kept, descriptor.ascending, int(order_.size()));
        std::vector<int> merged;
        merged.reserve(kept->size());
        const auto& keys = *kept;
        // With keys b, c, a the kept order is 2, 0, 1. A new b at position 3 gives 2, 0, 3, 1,
        // since merge() takes from the kept order first on a tie.
        std::merge(order_.begin(), order_.end(), added.begin(), added.end(), std::back_inserter(merged),
                   [&](int a, int b) {
                       const int comparison = keys[size_t(a)].compare(keys[size_t(b)]);
                       return (descriptor.ascending ? comparison : -comparison) < 0;
                   });
        order_ = std::move(merged);
    }
    orderKey_ = descriptor.key;
    orderAscending_ = descriptor.ascending;
    std::vector<RecipePipeline::Object> objects;
    objects.reserve(order_.size());
    for (const int position : order_)
        objects.push_back(fetched[size_t(position)]);
    return objects;
}

// The remembered sort may stay, as an empty order_ is enough to make sorted() rank again.
void RecipeSortKeys::forget()
{
    titleKeys_.reset();
    dateKeys_.reset();
    order_.clear();
}

// Has to agree with the comparison in rank(), or the merge in sorted() would be given ranges that
// aren't ordered by its own rule. A missing value comes before any present one.
int RecipeSortKeys::Key::compare(const Key& other) const
{
    if (present != other.present)
        return present ? 1 : -1;
    if (prefix != other.prefix)
        return prefix < other.prefix ? -1 : 1;
    return compareBytes(QByteArrayView(bytes).sliced(qMin<qsizetype>(8, bytes.size())),
                        QByteArrayView(other.bytes).sliced(qMin<qsizetype>(8, other.bytes.size())));
}

// The positions returned count from the start of keys, even when ranking begins later; from must
// not exceed their number. The slots only view the keys' bytes, so the keys must outlast the sort.
std::vector<int> RecipeSortKeys::rank(const std::vector<Key>& keys, bool ascending, int from)
{
    // Slots side by side order most pairs by their prefixes alone, and the others by the bytes
    // past the prefix, reached without going through the key; the position breaks ties as a
    // stable sort would.
    struct Slot {
        bool present;
        quint64 prefix;
        QByteArrayView rest;
        int position;
    };
    std::vector<Slot> ranked;
    ranked.reserve(keys.size() - size_t(from));
    for (int i = from; i < int(keys.size()); ++i) {
        const Key& key = keys[size_t(i)];
        ranked.push_back(
            {key.present, key.prefix, QByteArrayView(key.bytes).sliced(qMin<qsizetype>(8, key.bytes.size())), i});
    }
    std::sort(ranked.begin(), ranked.end(), [ascending](const Slot& a, const Slot& b) {
        int comparison = a.present != b.present ? (a.present ? 1 : -1)
                         : a.prefix != b.prefix ? (a.prefix < b.prefix ? -1 : 1)
                                                : compareBytes(a.rest, b.rest);
        // Only the comparison of values is turned round, not the positions: when descending,
        // missing values come last, while equal ones still keep the fetch order.
        if (!ascending)
            comparison = -comparison;
        return comparison != 0 ? comparison < 0 : a.position < b.position;
    });
    std::vector<int> order;
    order.reserve(ranked.size());
    for (const Slot& slot : ranked)
        order.push_back(slot.position);
    return order;
}

} // namespace nimo

/*
 * Checks how a Recipe takes its fields from a store, and how editing, saving, cancelling and
 * swapping the store change them. A FakeStore filled by libraryStore() plays a saved recipe, while
 * Recipe::emptyStore() and Recipe::empty() give the blank, unsaved case. The usual course is to
 * build a recipe over one of these, change the recipe or its store, and read the fields back. The
 * store reader and the saving object are reached through static calls on Recipe, so a test that
 * installs one has to take it away again or later tests in the same process would see it.
 */
#include "framework/model/Recipe.h"
#include "framework/model/RecipeEmptyStore.h"
#include "framework/model/RecipeSaving.h"
#include "tests/support/FakeStores.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace pantry;
using nimo::test::FakeStore;

namespace {

std::shared_ptr<FakeStore> libraryStore()
{
    auto store = std::make_shared<FakeStore>();
    // Recipes over this store are expected to report isExisting() as true, which is what sets them
    // apart from drafts.
    store->persistent = true;
    store->idValue = QStringLiteral("A1");
    store->titleValue = QStringLiteral("Pasta");
    store->ingredientsValue = QStringLiteral("200 g pasta\nsalt");
    store->categoriesValue = {QStringLiteral("Dinner")};
    // The pixels are left uninitialised, so tests may count this picture but must not compare its
    // contents.
    store->images = {Image(QImage(2, 2, QImage::Format_RGB32))};
    return store;
}

// Knows the identifier A1 and gives null for any other, so both outcomes of a lookup can be
// tested. Each hit builds a new recipe over a new store, so two lookups share no state.
class Reader : public RecipeStoreReadable {
public:
    std::shared_ptr<Recipe> existingRecipe(const QString& id) override
    {
        if (id != QStringLiteral("A1"))
            return nullptr;
        return std::make_shared<Recipe>(libraryStore(), true);
    }
};

} // namespace

TEST(EmptyStore, AnyTwoAreEqualAndNoOtherSource)
{
    Recipe::EmptyStore untitled;
    Recipe::EmptyStore titled(QStringLiteral("Soup"));
    FakeStore other;
    // The titles differ on purpose: equality between empty stores ignores them. Both directions
    // are tried because equal() is a method of the left operand.
    EXPECT_TRUE(untitled.equal(titled));
    EXPECT_TRUE(titled.equal(untitled));
    EXPECT_FALSE(untitled.equal(other));
    EXPECT_FALSE(untitled.nimoLink().has_value());
}

TEST(EmptyStore, SavingMakesItNonEmptyAndKeepsItBlank)
{
    Recipe::EmptyStore store(QStringLiteral("Soup"));
    EXPECT_TRUE(store.isEmpty());
    store.recipeWillSave();
    EXPECT_FALSE(store.isEmpty());
    EXPECT_EQ(store.title(), QStringLiteral("Soup"));
    // On optionals || tests presence and not content, so this fails as soon as one of the four
    // holds a value, even an empty string.
    EXPECT_FALSE(store.text() || store.id() || store.link() || store.date());
    EXPECT_TRUE(store.categories().isEmpty());
}

TEST(Recipe, NewBlankRecipeStartsEmpty)
{
    const auto recipe = std::make_shared<Recipe>(Recipe::emptyStore(), true);
    EXPECT_EQ(recipe->savedScale(), 1.0);
    EXPECT_FALSE(recipe->savedConversion());
    EXPECT_FALSE(recipe->id() || recipe->title() || recipe->text() || recipe->ingredients());
    EXPECT_FALSE(recipe->instructions() || recipe->link() || recipe->totalTime());
    EXPECT_TRUE(recipe->images().isEmpty());
    EXPECT_TRUE(recipe->categories().isEmpty());
    EXPECT_FALSE(recipe->isExisting());
    EXPECT_TRUE(recipe->isEmpty());
    EXPECT_TRUE(recipe->usesEmptyStore());
    EXPECT_FALSE(recipe->isML());
    EXPECT_FALSE(recipe->nimoLink());

    const auto titled = Recipe::empty(QStringLiteral("Soup"));
    EXPECT_EQ(titled->title(), QStringLiteral("Soup"));
    EXPECT_TRUE(titled->isEmpty());
}

TEST(Recipe, TypingIntoABlankRecipeKeepsItEmptyUntilSaved)
{
    const auto recipe = Recipe::empty();
    recipe->setTitle(QStringLiteral("Typed"));
    // Emptiness follows the store and not the typed fields, so a title alone does not end it.
    EXPECT_TRUE(recipe->isEmpty());
    // The saving object must be gone when this scope ends, because the hooks test below expects
    // Recipe::saving() to be null.
    nimo::test::ScopedSaving saving(std::make_shared<nimo::test::FakeSaving>());
    ASSERT_TRUE(Recipe::saving());
    EXPECT_TRUE(Recipe::saving()->save(recipe, nullptr));
    EXPECT_TRUE(recipe->isExisting());
    EXPECT_FALSE(recipe->isEmpty());
    EXPECT_FALSE(recipe->store()->isEmpty());
}

TEST(Recipe, ReplaceStoreWithoutReloadKeepsFieldsWithReloadTakesTheSource)
{
    auto recipe = Recipe::empty(QStringLiteral("Draft"));
    recipe->setText(QStringLiteral("edited"));
    // Without a reload only the source changes: the title stays Draft although the new store says
    // Pasta, and the picture list stays empty although the store has one picture.
    recipe->replaceStore(libraryStore(), false);
    EXPECT_TRUE(recipe->isExisting());
    EXPECT_EQ(recipe->title(), QStringLiteral("Draft"));
    EXPECT_EQ(recipe->text(), QStringLiteral("edited"));
    EXPECT_TRUE(recipe->images().isEmpty());

    // With a reload the store wins even where it has nothing: it holds no text, so the typed
    // "edited" is dropped and not kept as a fallback.
    recipe->replaceStore(libraryStore(), true);
    EXPECT_EQ(recipe->title(), QStringLiteral("Pasta"));
    EXPECT_FALSE(recipe->text());
    EXPECT_EQ(recipe->id(), QStringLiteral("A1"));
    EXPECT_EQ(recipe->images().size(), 1);
    EXPECT_EQ(recipe->nimoLink(), QUrl(QStringLiteral("nimo://recipe/A1")));
    EXPECT_FALSE(recipe->isEmpty());
}

TEST(Recipe, CancelRestoresTheSourceAndKeepsViewerState)
{
    Recipe recipe(libraryStore(), true);
    recipe.setSavedScale(2.5);
    recipe.setTitle(QStringLiteral("Changed"));
    recipe.setCategories({});
    recipe.setImages({});
    recipe.cancel();
    EXPECT_EQ(recipe.title(), QStringLiteral("Pasta"));
    EXPECT_EQ(recipe.categories(), QStringList{QStringLiteral("Dinner")});
    EXPECT_EQ(recipe.images().size(), 1);
    // The scale belongs to the viewer and is not restored from the source, so 2.5 outlives the
    // cancel that undid the title, categories and pictures.
    EXPECT_EQ(recipe.savedScale(), 2.5);

    recipe.setImages({});
    // With false the pictures are left as they are: the list emptied above stays empty although
    // the store still holds one.
    recipe.reload(false);
    EXPECT_TRUE(recipe.images().isEmpty());
}

TEST(Recipe, DuplicatingKeepsFieldsAsANewUnsavedRecipe)
{
    Recipe copy(libraryStore(), true);
    copy.replaceStore(Recipe::emptyStore(), false);
    // Swapping the store without a reload keeps the fields, so dropping the identifier is a step
    // of its own. The title and the picture must survive both steps.
    copy.clearId();
    EXPECT_FALSE(copy.id());
    EXPECT_FALSE(copy.isExisting());
    EXPECT_EQ(copy.title(), QStringLiteral("Pasta"));
    EXPECT_EQ(copy.images().size(), 1);
    EXPECT_TRUE(copy.usesEmptyStore());
}

TEST(Recipe, EqualityFollowsIdentifiersThenTheLeftSource)
{
    auto first = std::make_shared<FakeStore>();
    auto second = std::make_shared<FakeStore>();
    first->titleValue = QStringLiteral("One");
    second->titleValue = QStringLiteral("Two");
    // Neither has an identifier: two unsaved recipes are one only over the same source.
    EXPECT_FALSE(Recipe(first, true) == Recipe(second, true));
    EXPECT_TRUE(Recipe(first, true) == Recipe(first, true));

    // One identifier against none is unequal. Recipes are built afresh in each expectation, so
    // they pick up this change to the store.
    second->idValue = QStringLiteral("X");
    EXPECT_FALSE(Recipe(first, true) == Recipe(second, true));
    EXPECT_TRUE(Recipe(second, true) == Recipe(second, true));

    auto sameId = std::make_shared<FakeStore>();
    sameId->idValue = QStringLiteral("X");
    sameId->textValue = QStringLiteral("different text");
    const Recipe left(second, true);
    const Recipe right(sameId, true);
    EXPECT_TRUE(left == right);
    // Equal recipes may have different hashes: the shared identifier X decides equality, while the
    // hash follows the texts, which differ here. Different hashes therefore do not prove that two
    // recipes differ.
    EXPECT_NE(left.hashValue(), right.hashValue());
}

TEST(Recipe, HashFollowsTextsNotIdentifierOrViewerState)
{
    auto store = libraryStore();
    Recipe one(store, true);
    Recipe two(store, true);
    two.clearId();
    two.setSavedScale(3);
    two.setImages({});
    EXPECT_EQ(one.hashValue(), two.hashValue());
    // An empty text is not the same as an absent one: libraryStore() sets no notes, and storing an
    // empty string is enough to change the hash.
    two.setNotes(QString());
    EXPECT_NE(one.hashValue(), two.hashValue());
}

TEST(Recipe, MachineLearnedOnlyWhenTheSourceSaysSo)
{
    auto store = std::make_shared<FakeStore>();
    EXPECT_FALSE(Recipe(store, true).isML());
    store->ml = true;
    EXPECT_TRUE(Recipe(store, true).isML());
}

TEST(Recipe, HooksArePresentOnlyWhenTheProgramSuppliesThem)
{
    // This holds only if the tests that ran before in this process left no hook installed.
    EXPECT_EQ(Recipe::storeReader(), nullptr);
    EXPECT_EQ(Recipe::saving(), nullptr);
    Recipe::setStoreReader(std::make_shared<Reader>());
    ASSERT_NE(Recipe::storeReader(), nullptr);
    const auto found = Recipe::storeReader()->existingRecipe(QStringLiteral("A1"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title(), QStringLiteral("Pasta"));
    EXPECT_FALSE(Recipe::storeReader()->existingRecipe(QStringLiteral("nope")));
    // Passing null uninstalls the reader, which would otherwise stay in place for the tests that
    // follow.
    Recipe::setStoreReader(nullptr);
    EXPECT_EQ(Recipe::storeReader(), nullptr);
}

#include "app/store/StoreModel.h"

#include "app/store/BrowserObjects.h"
#include "app/store/DocumentObjects.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "framework/model/RecipeFields.h"
#include "platform/objects/Model.h"

namespace nimo {

using platform::DeleteRule;
using platform::Entity;

namespace {

// The texts every recipe kind keeps under the names of the recipe's fields.
Entity& recipeTexts(Entity& entity)
{
    pantry::forEachRecipeText([&](const pantry::RecipeField& field) { entity.string(field.name()); });
    return entity.date("date");
}

std::shared_ptr<platform::Model> makeSynchronised()
{
    auto model = std::make_shared<platform::Model>(QStringLiteral("Nimo"), 1);
    recipeTexts(model->entity("RecipeObject"))
        .boolean("favorite")
        .boolean("wantToCook")
        .toMany("images", "RecipeImageObject", "recipe", DeleteRule::Cascade)
        .toMany("tags", "RecipeTag", "recipes")
        .indexed({"id", "title"})
        .managedClass<RecipeObject>();
    model->entity("RecipeImageObject")
        .binary("data")
        .real("width")
        .real("height")
        .int16("index")
        .toOne("recipe", "RecipeObject", "images")
        .managedClass<RecipeImageObject>();
    model->entity("RecipeTag").string("title").toMany("recipes", "RecipeObject", "tags").managedClass<RecipeTag>();
    model->entity("FeedObject")
        .string("id")
        .string("title")
        .string("url")
        .string("link")
        .string("type")
        .binary("deletedIds")
        .indexed({"id"})
        .managedClass<FeedObject>();
    model->entity("BrowserBookmark").string("title").string("url").date("date").managedClass<BrowserBookmark>();
    model->addConfiguration(QStringLiteral("Shared"), {"RecipeObject", "RecipeImageObject", "RecipeTag"});
    return model;
}

std::shared_ptr<platform::Model> makeLocal()
{
    auto model = std::make_shared<platform::Model>(QStringLiteral("Pantry"), 1);
    model->entity("BrowserHistoryItem")
        .string("title")
        .string("url")
        .date("date")
        .int16("visited")
        .managedClass<BrowserHistoryItem>();
    model->entity("FeedLocalObject").string("id").binary("deletedIds").indexed({"id"}).managedClass<FeedLocalObject>();
    recipeTexts(model->entity("FeedRecipeObject"))
        .string("externalId")
        .string("feedId")
        .boolean("isML")
        .toOne("image", "FeedRecipeImageObject", "recipe", DeleteRule::Cascade)
        .managedClass<FeedRecipeObject>();
    model->entity("FeedRecipeImageObject")
        .binary("data")
        .real("width")
        .real("height")
        .toOne("recipe", "FeedRecipeObject", "image")
        .managedClass<FeedRecipeImageObject>();
    model->entity("FeedRecipeLog").string("id").indexed({"id"}).managedClass<FeedRecipeLog>();
    model->entity("DocumentObject")
        .string("title")
        .string("path")
        .date("date")
        .toMany("recipes", "DocumentRecipeObject", "document", DeleteRule::Cascade)
        .managedClass<DocumentObject>();
    recipeTexts(model->entity("DocumentRecipeObject"))
        .string("tags")
        .boolean("favorite")
        .boolean("wantToCook")
        .boolean("existing")
        .boolean("importing")
        .toOne("document", "DocumentObject", "recipes")
        .toMany("images", "DocumentRecipeImageObject", "recipe", DeleteRule::Cascade)
        .indexed({"id"})
        .managedClass<DocumentRecipeObject>();
    model->entity("DocumentRecipeImageObject")
        .binary("data")
        .real("width")
        .real("height")
        .int16("index")
        .toOne("recipe", "DocumentRecipeObject", "images")
        .managedClass<DocumentRecipeImageObject>();
    return model;
}

} // namespace

std::shared_ptr<const platform::Model> StoreModel::synchronised()
{
    static const std::shared_ptr<const platform::Model> model = makeSynchronised();
    return model;
}

std::shared_ptr<const platform::Model> StoreModel::local()
{
    static const std::shared_ptr<const platform::Model> model = makeLocal();
    return model;
}

} // namespace nimo

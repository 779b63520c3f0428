#pragma once

#include "framework/model/RecipeStore.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pantry {

// The texts and categories of a recipe, whoever holds them: a Recipe, a recipe file, a copy
// on its way into the store. Absent and empty texts are different values.
struct RecipeFields {
    std::optional<QString> id;
    std::optional<QString> link;
    std::optional<QString> title;
    std::optional<QString> text;
    std::optional<QString> ingredients;
    std::optional<QString> instructions;
    std::optional<QString> nutrition;
    std::optional<QString> notes;
    QStringList categories;
    std::optional<QString> yield;
    std::optional<QString> prepTime;
    std::optional<QString> cookTime;
    std::optional<QString> totalTime;

    bool operator==(const RecipeFields&) const = default;

    // Every field as the source answers it.
    static RecipeFields of(const RecipeStore& source);
};

// The library flags a recipe file may carry.
struct RecipeFlags {
    std::optional<bool> favorite;
    std::optional<bool> wantToCook;

    bool operator==(const RecipeFlags&) const = default;
};

// One field of a recipe. The recipe file holds them under their keys in this order, and the
// store keeps the texts under the same names; everything that copies, writes, reads or
// compares a recipe walks this table, so a new field is added here once.
struct RecipeField {
    enum class Kind {
        Date,       // the source's creation date
        Identifier, // a text that only a new copy takes over
        Text,
        Pictures,
        Categories,
        Flag,
    };

    std::string_view key;
    Kind kind;
    std::optional<QString> RecipeFields::*text = nullptr;          // Identifier and Text
    std::optional<QString> (RecipeStore::*read)() const = nullptr; // Identifier and Text
    std::optional<bool> RecipeFlags::*flag = nullptr;              // Flag
    // Texts of one entry per line (ingredient lines, steps) rather than a single value.
    bool lines = false;

    bool isText() const { return text != nullptr; }
    QString name() const { return QString::fromLatin1(key.data(), qsizetype(key.size())); }
};

inline constexpr std::array<RecipeField, 17> recipeFields{{
    {"date", RecipeField::Kind::Date},
    {"id", RecipeField::Kind::Identifier, &RecipeFields::id, &RecipeStore::id},
    {"link", RecipeField::Kind::Text, &RecipeFields::link, &RecipeStore::link},
    {"images", RecipeField::Kind::Pictures},
    {"title", RecipeField::Kind::Text, &RecipeFields::title, &RecipeStore::title},
    {"text", RecipeField::Kind::Text, &RecipeFields::text, &RecipeStore::text, nullptr, true},
    {"ingredients", RecipeField::Kind::Text, &RecipeFields::ingredients, &RecipeStore::ingredients, nullptr, true},
    {"instructions", RecipeField::Kind::Text, &RecipeFields::instructions, &RecipeStore::instructions, nullptr, true},
    {"nutrition", RecipeField::Kind::Text, &RecipeFields::nutrition, &RecipeStore::nutrition, nullptr, true},
    {"notes", RecipeField::Kind::Text, &RecipeFields::notes, &RecipeStore::notes, nullptr, true},
    {"categories", RecipeField::Kind::Categories},
    {"yield", RecipeField::Kind::Text, &RecipeFields::yield, &RecipeStore::yield},
    {"prepTime", RecipeField::Kind::Text, &RecipeFields::prepTime, &RecipeStore::prepTime},
    {"cookTime", RecipeField::Kind::Text, &RecipeFields::cookTime, &RecipeStore::cookTime},
    {"totalTime", RecipeField::Kind::Text, &RecipeFields::totalTime, &RecipeStore::totalTime},
    {"favorite", RecipeField::Kind::Flag, nullptr, nullptr, &RecipeFlags::favorite},
    {"wantToCook", RecipeField::Kind::Flag, nullptr, nullptr, &RecipeFlags::wantToCook},
}};

// A text added to RecipeFields without an entry above would be copied by nobody.
static_assert(sizeof(RecipeFields) ==
                  size_t(std::count_if(recipeFields.begin(), recipeFields.end(),
                                       [](const RecipeField& field) { return field.text != nullptr; })) *
                          sizeof(std::optional<QString>) +
                      sizeof(QStringList),
              "every text of RecipeFields needs its entry in recipeFields");

// Calls visit(field) for every text of the table, in table order.
template<class Visit> void forEachRecipeText(Visit&& visit)
{
    for (const RecipeField& field : recipeFields) {
        if (field.isText())
            visit(field);
    }
}

// What a recipe file or an import may hold before it is refused: far beyond any real recipe,
// and low enough that a hostile file cannot make a reader hold more than a few times its own
// size in memory.
namespace RecipeLimits {
constexpr qsizetype maxCategories = 1000;
constexpr qsizetype maxPictures = 100;
// UTF-8 bytes of one text: a long book chapter.
constexpr qsizetype maxTextBytes = 1024 * 1024;
// Lines of one text held one entry per line.
constexpr qsizetype maxLines = 10000;
} // namespace RecipeLimits

} // namespace pantry

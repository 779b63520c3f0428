#pragma once

#include "framework/model/Recipe.h"
#include "platform/result/Result.h"

#include <QByteArray>

namespace platform::json {
class Value;
}

namespace pantry {

class JsonWriter;

// The system's own single-recipe document (".nimorecipe"): one JSON object. A decoded
// document is also a recipe source, so a Recipe can be shown and edited over it.
class Recipe::JSON : public RecipeStore {
public:
    class Rizidod;

    // Files larger than this are not read.
    static constexpr qint64 maxFileSize = 256LL * 1024 * 1024;
    static constexpr int maxDepth = 256;

    // The document in a file; none when the file cannot be read or does not decode.
    static std::optional<JSON> with(const QString& filePath);
    // The same, or why there is none, to be told to the user.
    static platform::Result<JSON> fromFile(const QString& filePath);
    // The document in JSON text; none when it does not decode or goes beyond RecipeLimits
    // (the reason is logged).
    static std::optional<JSON> decode(const QByteArray& json);
    // The same, or why it does not decode.
    static platform::Result<JSON> fromJson(const QByteArray& json);
    // Compact JSON text with the keys in the document's order; absent members left out.
    std::optional<QByteArray> encode() const;
    void encode(JsonWriter& writer) const;

    std::optional<QDateTime> date() const override { return date_; }
    void setDate(std::optional<QDateTime> value) { date_ = std::move(value); }
    std::optional<QString> id() const override { return fields_.id; }
    void setId(std::optional<QString> value) { fields_.id = std::move(value); }
    std::optional<QString> link() const override { return fields_.link; }
    void setLink(std::optional<QString> value) { fields_.link = std::move(value); }
    // Standard Base64 text (ASCII) of each picture's encoded bytes, in picture order.
    const QList<QByteArray>& images() const { return images_; }
    void setImages(QList<QByteArray> value) { images_ = std::move(value); }
    std::optional<QString> title() const override { return fields_.title; }
    void setTitle(std::optional<QString> value) { fields_.title = std::move(value); }
    std::optional<QString> text() const override { return fields_.text; }
    void setText(std::optional<QString> value) { fields_.text = std::move(value); }
    std::optional<QString> ingredients() const override { return fields_.ingredients; }
    void setIngredients(std::optional<QString> value) { fields_.ingredients = std::move(value); }
    std::optional<QString> instructions() const override { return fields_.instructions; }
    void setInstructions(std::optional<QString> value) { fields_.instructions = std::move(value); }
    std::optional<QString> nutrition() const override { return fields_.nutrition; }
    void setNutrition(std::optional<QString> value) { fields_.nutrition = std::move(value); }
    std::optional<QString> notes() const override { return fields_.notes; }
    void setNotes(std::optional<QString> value) { fields_.notes = std::move(value); }
    QStringList categories() const override { return fields_.categories; }
    void setCategories(QStringList value) { fields_.categories = std::move(value); }
    std::optional<QString> yield() const override { return fields_.yield; }
    void setYield(std::optional<QString> value) { fields_.yield = std::move(value); }
    std::optional<QString> prepTime() const override { return fields_.prepTime; }
    void setPrepTime(std::optional<QString> value) { fields_.prepTime = std::move(value); }
    std::optional<QString> cookTime() const override { return fields_.cookTime; }
    void setCookTime(std::optional<QString> value) { fields_.cookTime = std::move(value); }
    std::optional<QString> totalTime() const override { return fields_.totalTime; }
    void setTotalTime(std::optional<QString> value) { fields_.totalTime = std::move(value); }
    const std::optional<bool>& favorite() const { return flags_.favorite; }
    void setFavorite(std::optional<bool> value) { flags_.favorite = value; }
    const std::optional<bool>& wantToCook() const { return flags_.wantToCook; }
    void setWantToCook(std::optional<bool> value) { flags_.wantToCook = value; }

    // The pictures decoded from images(); entries that do not decode are skipped, and a PDF
    // becomes a picture of its first page.
    QList<Image> allImages() const override;
    bool isEmpty() const override { return false; }
    bool isPersistent() const override { return false; }
    bool equal(const RecipeStore& other) const override;
    void recipeWillSave() override { }

    size_t hashValue() const;
    friend bool operator==(const JSON& left, const JSON& right);

private:
    friend class Recipe;
    // Reads one member of the document; refuses the document when it does not fit the field.
    void read(const RecipeField& field, platform::json::Value& value);

    std::optional<QDateTime> date_;
    RecipeFields fields_;
    QList<QByteArray> images_;
    RecipeFlags flags_;
};

// Dates in the system's documents: seconds since 2001-01-01 00:00:00 UTC.
namespace ReferenceDate {
double secondsSinceReference(const QDateTime& date);
// None for a number outside the range of dates that can be held.
std::optional<QDateTime> dateFromSecondsSinceReference(double seconds);
} // namespace ReferenceDate

// The whole file, or none when it cannot be read or holds more than maxSize bytes. The bytes
// are followed by room for the JSON reader, which then reads them in place.
std::optional<QByteArray> readFile(const QString& path, qint64 maxSize);

// Standard Base64, padded, every character counted: no line breaks or blanks allowed.
std::optional<QByteArray> decodeStrictBase64(const QByteArray& text);

} // namespace pantry

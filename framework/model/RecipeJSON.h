#pragma once

#include "framework/model/Recipe.h"

#include <QByteArray>

namespace pantry {

class JsonWriter;

// The system's own single-recipe document (".nimorecipe"): one JSON object. A decoded
// document is also a recipe source, so a Recipe can be shown and edited over it.
class Recipe::JSON : public RecipeStore {
public:
    class Rizidod;

    // Files larger than this are not read.
    static constexpr qint64 maxFileSize = 256LL * 1024 * 1024;

    // The document in a file; none when the file cannot be read or does not decode.
    static std::optional<JSON> with(const QString& filePath);
    // The document in JSON text; none when it does not decode.
    static std::optional<JSON> decode(const QByteArray& json);
    // Compact JSON text with the keys in the document's order; absent members left out.
    std::optional<QByteArray> encode() const;
    void encode(JsonWriter& writer) const;

    std::optional<QDateTime> date() const override { return date_; }
    void setDate(std::optional<QDateTime> value) { date_ = std::move(value); }
    std::optional<QString> id() const override { return id_; }
    void setId(std::optional<QString> value) { id_ = std::move(value); }
    std::optional<QString> link() const override { return link_; }
    void setLink(std::optional<QString> value) { link_ = std::move(value); }
    // Standard Base64 text (ASCII) of each picture's encoded bytes, in picture order.
    const QList<QByteArray>& images() const { return images_; }
    void setImages(QList<QByteArray> value) { images_ = std::move(value); }
    std::optional<QString> title() const override { return title_; }
    void setTitle(std::optional<QString> value) { title_ = std::move(value); }
    std::optional<QString> text() const override { return text_; }
    void setText(std::optional<QString> value) { text_ = std::move(value); }
    std::optional<QString> ingredients() const override { return ingredients_; }
    void setIngredients(std::optional<QString> value) { ingredients_ = std::move(value); }
    std::optional<QString> instructions() const override { return instructions_; }
    void setInstructions(std::optional<QString> value) { instructions_ = std::move(value); }
    std::optional<QString> nutrition() const override { return nutrition_; }
    void setNutrition(std::optional<QString> value) { nutrition_ = std::move(value); }
    std::optional<QString> notes() const override { return notes_; }
    void setNotes(std::optional<QString> value) { notes_ = std::move(value); }
    QStringList categories() const override { return categories_; }
    void setCategories(QStringList value) { categories_ = std::move(value); }
    std::optional<QString> yield() const override { return yield_; }
    void setYield(std::optional<QString> value) { yield_ = std::move(value); }
    std::optional<QString> prepTime() const override { return prepTime_; }
    void setPrepTime(std::optional<QString> value) { prepTime_ = std::move(value); }
    std::optional<QString> cookTime() const override { return cookTime_; }
    void setCookTime(std::optional<QString> value) { cookTime_ = std::move(value); }
    std::optional<QString> totalTime() const override { return totalTime_; }
    void setTotalTime(std::optional<QString> value) { totalTime_ = std::move(value); }
    const std::optional<bool>& favorite() const { return favorite_; }
    void setFavorite(std::optional<bool> value) { favorite_ = value; }
    const std::optional<bool>& wantToCook() const { return wantToCook_; }
    void setWantToCook(std::optional<bool> value) { wantToCook_ = value; }

    // The pictures decoded from images(); entries that do not decode are skipped, and a PDF
    // becomes a picture of its first page.
    QList<Image> allImages() const override;
    bool isEmpty() const override { return false; }
    bool isPersistent() const override { return false; }
    bool equal(const RecipeStore& other) const override;
    void recipeWillSave() override {}

    size_t hashValue() const;
    friend bool operator==(const JSON& left, const JSON& right);

private:
    std::optional<QDateTime> date_;
    std::optional<QString> id_;
    std::optional<QString> link_;
    QList<QByteArray> images_;
    std::optional<QString> title_;
    std::optional<QString> text_;
    std::optional<QString> ingredients_;
    std::optional<QString> instructions_;
    std::optional<QString> nutrition_;
    std::optional<QString> notes_;
    QStringList categories_;
    std::optional<QString> yield_;
    std::optional<QString> prepTime_;
    std::optional<QString> cookTime_;
    std::optional<QString> totalTime_;
    std::optional<bool> favorite_;
    std::optional<bool> wantToCook_;
};

// Dates in the system's documents: seconds since 2001-01-01 00:00:00 UTC.
namespace ReferenceDate {
double secondsSinceReference(const QDateTime& date);
// None for a number outside the range of dates that can be held.
std::optional<QDateTime> dateFromSecondsSinceReference(double seconds);
} // namespace ReferenceDate

// The whole file, or none when it cannot be read or holds more than maxSize bytes.
std::optional<QByteArray> readFile(const QString& path, qint64 maxSize);

// Standard Base64, padded, every character counted: no line breaks or blanks allowed.
std::optional<QByteArray> decodeStrictBase64(const QByteArray& text);

} // namespace pantry

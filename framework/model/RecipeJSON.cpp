#include "framework/model/RecipeJSON.h"

#include "framework/model/JsonWriter.h"
#include "framework/model/RecipeSaving.h"

#include "framework/model/JsonReader.h"

#include <QFile>
#include <cmath>

namespace pantry {

namespace {

constexpr qint64 kReferenceEpochMSecs = 978307200000LL;
// About 30,000 years either way: far inside what a date can hold.
constexpr double kMaxSeconds = 1e12;

// Reads one member of a document; a member of the wrong type fails the whole document.
class Members {
public:
    explicit Members(const JsonValue& object) : object_(object) {}

    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

    std::optional<QString> text(const char* key)
    {
        const JsonValue* value = present(key);
        if (!value)
            return std::nullopt;
        if (!value->isString())
            return fail<QString>();
        return value->toString();
    }

    // A list of texts that must be present, as UTF-8.
    QList<QByteArray> utf8Texts(const char* key)
    {
        const JsonValue* value = object_.member(QLatin1StringView(key));
        if (!value || !value->isArray())
            return fail<QList<QByteArray>>().value_or(QList<QByteArray>());
        QList<QByteArray> result;
        result.reserve(qsizetype(value->toArray().size()));
        for (const JsonValue& entry : value->toArray()) {
            if (!entry.isString())
                return fail<QList<QByteArray>>().value_or(QList<QByteArray>());
            result << entry.toUtf8();
        }
        return result;
    }

    std::optional<bool> flag(const char* key)
    {
        const JsonValue* value = present(key);
        if (!value)
            return std::nullopt;
        if (!value->isBool())
            return fail<bool>();
        return value->toBool();
    }

    std::optional<double> number(const char* key)
    {
        const JsonValue* value = present(key);
        if (!value)
            return std::nullopt;
        if (!value->isNumber())
            return fail<double>();
        return value->toDouble();
    }

    // A list of texts that must be present.
    QStringList texts(const char* key)
    {
        const JsonValue* value = object_.member(QLatin1StringView(key));
        if (!value || !value->isArray())
            return fail<QStringList>().value_or(QStringList());
        QStringList result;
        result.reserve(qsizetype(value->toArray().size()));
        for (const JsonValue& entry : value->toArray()) {
            if (!entry.isString())
                return fail<QStringList>().value_or(QStringList());
            result << entry.toString();
        }
        return result;
    }

private:
    // The member, or null when it is missing or JSON null.
    const JsonValue* present(const char* key) const
    {
        const JsonValue* value = object_.member(QLatin1StringView(key));
        return value && !value->isNull() ? value : nullptr;
    }

    template <class T>
    std::optional<T> fail()
    {
        failed_ = true;
        return std::nullopt;
    }

    const JsonValue& object_;
    bool failed_ = false;
};

void combine(size_t& seed, size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void combineOptional(size_t& seed, const std::optional<T>& value)
{
    combine(seed, value.has_value() ? 1 : 0);
    if (value)
        combine(seed, qHash(*value));
}

template <class List>
void combineList(size_t& seed, const List& list)
{
    combine(seed, size_t(list.size()));
    for (const auto& entry : list)
        combine(seed, qHash(entry));
}

} // namespace

namespace ReferenceDate {

double secondsSinceReference(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSinceReference(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds)
        return std::nullopt;
    const qint64 msecs = qint64(std::llround(seconds * 1000.0)) + kReferenceEpochMSecs;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

} // namespace ReferenceDate

std::optional<QByteArray> decodeStrictBase64(const QByteArray& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

std::optional<QByteArray> readFile(const QString& path, qint64 maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSize)
        return std::nullopt;
    // The size is only a hint: special files report none, and a file may grow meanwhile.
    QByteArray bytes(qsizetype(file.size()) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxSize)
                return std::nullopt;
            bytes.resize(qMin<qsizetype>(maxSize + 1, bytes.size() * 2 + 4096));
        }
        const qint64 count = file.read(bytes.data() + filled, bytes.size() - filled);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        filled += qsizetype(count);
    }
    if (filled > maxSize)
        return std::nullopt;
    bytes.truncate(filled);
    return bytes;
}

std::optional<Recipe::JSON> Recipe::JSON::with(const QString& filePath)
{
    const auto bytes = readFile(filePath, maxFileSize);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

std::optional<Recipe::JSON> Recipe::JSON::decode(const QByteArray& json)
{
    const std::optional<JsonValue> document = readJson(json);
    if (!document || !document->isObject())
        return std::nullopt;
    Members members(*document);
    JSON record;
    if (const auto seconds = members.number("date")) {
        record.date_ = ReferenceDate::dateFromSecondsSinceReference(*seconds);
        if (!record.date_)
            members.fail();
    }
    record.id_ = members.text("id");
    record.link_ = members.text("link");
    record.images_ = members.utf8Texts("images");
    record.title_ = members.text("title");
    record.text_ = members.text("text");
    record.ingredients_ = members.text("ingredients");
    record.instructions_ = members.text("instructions");
    record.nutrition_ = members.text("nutrition");
    record.notes_ = members.text("notes");
    record.categories_ = members.texts("categories");
    record.yield_ = members.text("yield");
    record.prepTime_ = members.text("prepTime");
    record.cookTime_ = members.text("cookTime");
    record.totalTime_ = members.text("totalTime");
    record.favorite_ = members.flag("favorite");
    record.wantToCook_ = members.flag("wantToCook");
    if (members.failed())
        return std::nullopt;
    return record;
}

void Recipe::JSON::encode(JsonWriter& writer) const
{
    writer.beginObject();
    if (date_)
        writer.member(u"date", ReferenceDate::secondsSinceReference(*date_));
    writer.member(u"id", id_);
    writer.member(u"link", link_);
    writer.member(u"images", images_);
    writer.member(u"title", title_);
    writer.member(u"text", text_);
    writer.member(u"ingredients", ingredients_);
    writer.member(u"instructions", instructions_);
    writer.member(u"nutrition", nutrition_);
    writer.member(u"notes", notes_);
    writer.member(u"categories", categories_);
    writer.member(u"yield", yield_);
    writer.member(u"prepTime", prepTime_);
    writer.member(u"cookTime", cookTime_);
    writer.member(u"totalTime", totalTime_);
    writer.member(u"favorite", favorite_);
    writer.member(u"wantToCook", wantToCook_);
    writer.endObject();
}

std::optional<QByteArray> Recipe::JSON::encode() const
{
    JsonWriter writer;
    encode(writer);
    QByteArray data = writer.data();
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

QList<Image> Recipe::JSON::allImages() const
{
    QList<Image> result;
    for (const QByteArray& text : images_) {
        auto bytes = decodeStrictBase64(text);
        if (!bytes)
            continue;
        if (auto image = Image::with(std::move(bytes)))
            result << std::move(*image);
    }
    return result;
}

bool Recipe::JSON::equal(const RecipeStore& other) const
{
    const auto* json = dynamic_cast<const JSON*>(&other);
    return json && *json == *this;
}

size_t Recipe::JSON::hashValue() const
{
    size_t seed = 0;
    combine(seed, date_.has_value() ? 1 : 0);
    if (date_)
        combine(seed, qHash(date_->toMSecsSinceEpoch()));
    combineOptional(seed, id_);
    combineOptional(seed, link_);
    combineList(seed, images_);
    for (const auto* text : {&title_, &text_, &ingredients_, &instructions_, &nutrition_, &notes_})
        combineOptional(seed, *text);
    combineList(seed, categories_);
    for (const auto* text : {&yield_, &prepTime_, &cookTime_, &totalTime_})
        combineOptional(seed, *text);
    combineOptional(seed, favorite_);
    combineOptional(seed, wantToCook_);
    return seed;
}

bool operator==(const Recipe::JSON& left, const Recipe::JSON& right)
{
    return left.date_ == right.date_ && left.id_ == right.id_ && left.link_ == right.link_
        && left.images_ == right.images_ && left.title_ == right.title_ && left.text_ == right.text_
        && left.ingredients_ == right.ingredients_ && left.instructions_ == right.instructions_
        && left.nutrition_ == right.nutrition_ && left.notes_ == right.notes_
        && left.categories_ == right.categories_ && left.yield_ == right.yield_
        && left.prepTime_ == right.prepTime_ && left.cookTime_ == right.cookTime_
        && left.totalTime_ == right.totalTime_ && left.favorite_ == right.favorite_
        && left.wantToCook_ == right.wantToCook_;
}

Recipe::JSON Recipe::json() const
{
    JSON record;
    record.setDate(store_->date());
    record.setId(id_);
    record.setLink(link_);
    record.setImages(base64Images());
    record.setTitle(title_);
    record.setText(text_);
    record.setIngredients(ingredients_);
    record.setInstructions(instructions_);
    record.setNutrition(nutrition_);
    record.setNotes(notes_);
    record.setCategories(categories_);
    record.setYield(yield_);
    record.setPrepTime(prepTime_);
    record.setCookTime(cookTime_);
    record.setTotalTime(totalTime_);
    if (const RecipeSaving* saving = Recipe::saving()) {
        record.setFavorite(saving->favorite(*this));
        record.setWantToCook(saving->wantToCook(*this));
    }
    return record;
}

std::optional<QByteArray> Recipe::jsonData() const
{
    return json().encode();
}

QList<QByteArray> Recipe::base64Images() const
{
    QList<QByteArray> result;
    result.reserve(images_.size());
    for (const Image& image : images_) {
        // A picture drawn in memory has no bytes of its own; JPEG keeps it in the file.
        const auto bytes = image.originalData() ? image.originalData() : image.jpegData();
        if (bytes)
            result << bytes->toBase64();
    }
    return result;
}

} // namespace pantry

#include "framework/model/RecipeRizidod.h"

#include "framework/extraction/Pantry.h"
#include "framework/model/Whitespace.h"
#include "framework/text/StringHelpers.h"

#include "platform/json/Json.h"
#include "platform/log/Categories.h"

#include <algorithm>
#include <zlib.h>

namespace pantry {

namespace {

using Rizidod = Recipe::JSON::Rizidod;

struct RizidodText {
    std::string_view key;
    std::optional<QString> Rizidod::*member;
    // Held one entry per line, and so capped in lines too.
    bool lines = false;
};

constexpr RizidodText rizidodTexts[] = {
    {"uid", &Rizidod::uid},
    {"name", &Rizidod::name},
    {"photo_data", &Rizidod::photo_data},
    {"source_url", &Rizidod::source_url},
    {"source", &Rizidod::source},
    {"servings", &Rizidod::servings},
    {"cook_time", &Rizidod::cook_time},
    {"prep_time", &Rizidod::prep_time},
    {"total_time", &Rizidod::total_time},
    {"description", &Rizidod::description, true},
    {"ingredients", &Rizidod::ingredients, true},
    {"directions", &Rizidod::directions, true},
    {"notes", &Rizidod::notes, true},
    {"nutritional_info", &Rizidod::nutritional_info, true},
    {"created", &Rizidod::created},
};

QString nameOf(std::string_view key)
{
    return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

// A text member: null reads as absent, another type refuses the whole recipe, and so does a
// text beyond RecipeLimits.
std::optional<QString> textOf(platform::json::Value& value, std::string_view key, bool lines)
{
    if (value.isNull())
        return std::nullopt;
    const auto utf8 = value.toUtf8();
    if (!utf8) {
        value.refuse(QStringLiteral("\"%1\" is not a text.").arg(nameOf(key)));
        return std::nullopt;
    }
    if (qsizetype(utf8->size()) > RecipeLimits::maxTextBytes) {
        value.refuse(
            QStringLiteral("\"%1\" holds more than %2 bytes.").arg(nameOf(key)).arg(RecipeLimits::maxTextBytes));
        return std::nullopt;
    }
    if (lines && qsizetype(std::count(utf8->begin(), utf8->end(), '\n')) >= RecipeLimits::maxLines) {
        value.refuse(QStringLiteral("\"%1\" holds more than %2 lines.").arg(nameOf(key)).arg(RecipeLimits::maxLines));
        return std::nullopt;
    }
    return QString::fromUtf8(utf8->data(), qsizetype(utf8->size()));
}

// A list member whose entries `readEntry` appends; null reads as absent.
template<class List, class ReadEntry>
std::optional<List> listOf(platform::json::Value& value, std::string_view key, qsizetype maxCount, ReadEntry readEntry)
{
    if (value.isNull())
        return std::nullopt;
    List list;
    const bool isList = value.forEachElement([&](platform::json::Value& entry) {
        if (list.size() == maxCount)
            return entry.refuse(QStringLiteral("\"%1\" holds more than %2 entries.").arg(nameOf(key)).arg(maxCount));
        readEntry(entry, list);
    });
    if (!isList && !value.refused())
        value.refuse(QStringLiteral("\"%1\" is not a list.").arg(nameOf(key)));
    if (value.refused())
        return std::nullopt;
    return list;
}

void readPhoto(platform::json::Value& entry, QList<Rizidod::Photo>& photos)
{
    Rizidod::Photo photo;
    const bool isObject = entry.forEachMember([&](std::string_view name, platform::json::Value& value) {
        if (name == "data")
            photo.data = textOf(value, "data", false);
    });
    if (!isObject && !entry.refused())
        entry.refuse(QStringLiteral("A photo is not an object."));
    photos << photo;
}

void readCategory(platform::json::Value& entry, QStringList& categories)
{
    if (const auto category = textOf(entry, "categories", false))
        categories << *category;
    else if (!entry.refused())
        entry.refuse(QStringLiteral("A category is not a text."));
}

void readMember(Rizidod& record, std::string_view name, platform::json::Value& value)
{
    if (name == "photos") {
        record.photos = listOf<QList<Rizidod::Photo>>(value, name, RecipeLimits::maxPictures, readPhoto);
        return;
    }
    if (name == "categories") {
        record.categories = listOf<QStringList>(value, name, RecipeLimits::maxCategories, readCategory);
        return;
    }
    for (const RizidodText& text : rizidodTexts) {
        if (text.key == name) {
            record.*text.member = textOf(value, name, text.lines);
            return;
        }
    }
}

std::optional<QDateTime> createdDate(const std::optional<QString>& created)
{
    if (!created)
        return std::nullopt;
    // The layout is fixed, so it is read the same whatever the user's locale.
    const QDateTime date = QDateTime::fromString(*created, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

bool isBoldHeading(const QString& trimmed)
{
    if (!trimmed.startsWith(QStringLiteral("**")) || trimmed.startsWith(QStringLiteral("***")))
        return false;
    if (!trimmed.endsWith(QStringLiteral("**")) || trimmed.endsWith(QStringLiteral("***")))
        return false;
    return String::graphemeCount(trimmed, 5) >= 5;
}

QString ingredientsText(const std::optional<QString>& ingredients)
{
    if (!ingredients)
        return QString();
    QStringList kept;
    for (QString line : ingredients->split(QLatin1Char('\n'))) {
        if (Whitespace::trimmed(line).endsWith(QLatin1Char(':')))
            line.prepend(QStringLiteral("# "));
        const QString trimmed = Whitespace::trimmed(line);
        if (isBoldHeading(trimmed))
            line = QStringLiteral("# ") + Whitespace::trimmedWhere(trimmed, [](char32_t c) { return c == U'*'; });
        if (!Whitespace::isBlank(line))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

std::optional<QByteArray> inflated(const QByteArray& compressed, qint64 maxSize)
{
    if (compressed.isEmpty())
        return QByteArray();
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char chunk[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        if (out.size() + produced > maxSize) {
            status = Z_MEM_ERROR;
            break;
        }
        if (out.capacity() < out.size() + produced + platform::json::padding)
            out.reserve(qMax(out.size() * 2, out.size() + produced) + platform::json::padding);
        out.append(chunk, produced);
        if (status == Z_OK && stream.avail_in == 0 && produced == 0)
            status = Z_BUF_ERROR;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

std::optional<Recipe::JSON::Rizidod> Recipe::JSON::Rizidod::with(const QString& filePath)
{
    const auto bytes = readFile(filePath, maxFileSize);
    if (!bytes)
        return std::nullopt;
    return withCompressed(*bytes);
}

std::optional<Recipe::JSON::Rizidod> Recipe::JSON::Rizidod::withCompressed(const QByteArray& bytes)
{
    const auto json = inflated(bytes, maxInflatedSize);
    if (!json)
        return std::nullopt;
    return decode(*json);
}

std::optional<Recipe::JSON::Rizidod> Recipe::JSON::Rizidod::decode(const QByteArray& json)
{
    Rizidod record;
    const auto result =
        platform::json::read(json, {maxInflatedSize, Recipe::JSON::maxDepth}, [&](platform::json::Value& root) {
            const bool isObject = root.forEachMember(
                [&](std::string_view name, platform::json::Value& value) { readMember(record, name, value); });
            if (!isObject && !root.refused())
                root.refuse(QStringLiteral("The document is not an object."));
        });
    if (!result) {
        qCWarning(lcModel).noquote() << "A recipe of the other app was refused:" << result.error().message;
        return std::nullopt;
    }
    return record;
}

Recipe::JSON Recipe::JSON::Rizidod::nimofied() const
{
    JSON json;
    QList<QByteArray> images;
    for (const Photo& photo : photos.value_or(QList<Photo>())) {
        if (photo.data)
            images << photo.data->toUtf8();
    }
    if (photo_data && !images.contains(photo_data->toUtf8()))
        images << photo_data->toUtf8();
    json.setImages(images);
    json.setDate(createdDate(created));

    const std::optional<QString> candidate = source_url && !Whitespace::isBlank(*source_url) ? source_url : source;
    if (candidate && !candidate->startsWith(QStringLiteral("data:")))
        json.setLink(candidate);

    json.setIngredients(ingredientsText(ingredients));
    const QStringList directionLines = directions ? directions->split(QLatin1Char('\n')) : QStringList();
    json.setInstructions(Pantry::instructionsText(directionLines));

    QStringList kept;
    for (const QString& category : categories.value_or(QStringList())) {
        if (!Whitespace::isBlank(category))
            kept << category;
    }
    json.setCategories(kept);

    json.setId(uid);
    json.setTitle(name);
    json.setYield(servings);
    json.setCookTime(cook_time);
    json.setPrepTime(prep_time);
    json.setTotalTime(total_time);
    json.setText(description);
    json.setNotes(notes);
    json.setNutrition(nutritional_info);
    return json;
}

} // namespace pantry

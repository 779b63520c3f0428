#include "framework/model/RecipeRizidod.h"

#include "framework/extraction/Pantry.h"
#include "framework/model/Whitespace.h"

#include "framework/model/JsonReader.h"

#include <QTextBoundaryFinder>
#include <zlib.h>

namespace pantry {

namespace {

class Reader {
public:
    explicit Reader(const JsonValue& object) : object_(object) {}
    bool failed() const { return failed_; }

    std::optional<QString> text(const char* key) { return textOf(object_.member(QLatin1StringView(key))); }

    std::optional<QStringList> texts(const char* key)
    {
        const JsonValue* value = object_.member(QLatin1StringView(key));
        if (isAbsent(value))
            return std::nullopt;
        if (!value->isArray())
            return fail<QStringList>();
        QStringList result;
        for (const JsonValue& entry : value->toArray()) {
            if (!entry.isString())
                return fail<QStringList>();
            result << entry.toString();
        }
        return result;
    }

    std::optional<QList<Recipe::JSON::Rizidod::Photo>> photos(const char* key)
    {
        using Photo = Recipe::JSON::Rizidod::Photo;
        const JsonValue* value = object_.member(QLatin1StringView(key));
        if (isAbsent(value))
            return std::nullopt;
        if (!value->isArray())
            return fail<QList<Photo>>();
        QList<Photo> result;
        for (const JsonValue& entry : value->toArray()) {
            if (!entry.isObject())
                return fail<QList<Photo>>();
            result << Photo{textOf(entry.member(QLatin1StringView("data")))};
        }
        return result;
    }

private:
    static bool isAbsent(const JsonValue* value) { return !value || value->isNull(); }

    template <class T>
    std::optional<T> fail()
    {
        failed_ = true;
        return std::nullopt;
    }

    std::optional<QString> textOf(const JsonValue* value)
    {
        if (isAbsent(value))
            return std::nullopt;
        if (!value->isString())
            return fail<QString>();
        return value->toString();
    }

    const JsonValue& object_;
    bool failed_ = false;
};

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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    while (characters < 5 && finder.toNextBoundary() != -1)
        ++characters;
    return characters >= 5;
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
    const std::optional<JsonValue> document = readJson(json);
    if (!document || !document->isObject())
        return std::nullopt;
    Reader reader(*document);
    Rizidod record;
    record.uid = reader.text("uid");
    record.name = reader.text("name");
    record.photos = reader.photos("photos");
    record.photo_data = reader.text("photo_data");
    record.source_url = reader.text("source_url");
    record.source = reader.text("source");
    record.servings = reader.text("servings");
    record.cook_time = reader.text("cook_time");
    record.prep_time = reader.text("prep_time");
    record.total_time = reader.text("total_time");
    record.description = reader.text("description");
    record.ingredients = reader.text("ingredients");
    record.directions = reader.text("directions");
    record.categories = reader.texts("categories");
    record.notes = reader.text("notes");
    record.nutritional_info = reader.text("nutritional_info");
    record.created = reader.text("created");
    if (reader.failed())
        return std::nullopt;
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

    const std::optional<QString> candidate =
        source_url && !Whitespace::isBlank(*source_url) ? source_url : source;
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

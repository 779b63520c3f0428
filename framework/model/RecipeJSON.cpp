/*
 * Reads recipe documents into a record, writes records as JSON, and makes a record from a live
 * recipe. Reading passes the file's bytes to the JSON reader, which hands each known member to one
 * function that checks and stores it; a refusal ends the read with an error. Writing and hashing
 * walk the same field table, so the order of members is the table's. Pictures stay Base64 text in
 * the record and are decoded only when images are asked for.
 */
#include "framework/model/RecipeJSON.h"

#include "framework/model/JsonWriter.h"
#include "framework/model/RecipeSaving.h"

#include "platform/json/Json.h"
#include "platform/log/Categories.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>

namespace pantry {

namespace {

// Milliseconds from the Unix epoch to 2001-01-01 00:00 UTC, the zero point of dates in the file.
constexpr qint64 kReferenceEpochMSecs = 978307200000LL;
// About 30,000 years either way: far inside what a date can hold.
constexpr double kMaxSeconds = 1e12;

// The reason a text read from a recipe file goes beyond RecipeLimits, or none.
std::optional<QString> textProblem(const RecipeField& field, std::string_view utf8)
{
    if (qsizetype(utf8.size()) > RecipeLimits::maxTextBytes)
        return QStringLiteral("\"%1\" holds more than %2 bytes.").arg(field.name()).arg(RecipeLimits::maxTextBytes);
    // Lines are one more than line breaks: 9,999 breaks make 10,000 lines and pass, 10,000 breaks
    // are refused.
    if (field.lines && qsizetype(std::count(utf8.begin(), utf8.end(), '\n')) >= RecipeLimits::maxLines)
        return QStringLiteral("\"%1\" holds more than %2 lines.").arg(field.name()).arg(RecipeLimits::maxLines);
    return std::nullopt;
}

// A required list of texts, each made into an entry by `make`.
template<class List, class Make>
void readTexts(platform::json::Value& value, const RecipeField& field, qsizetype maxCount, List& out, Make make)
{
    out.clear();
    const bool isList = value.forEachElement([&](platform::json::Value& entry) {
        const auto utf8 = entry.toUtf8();
        if (!utf8)
            return entry.refuse(QStringLiteral("\"%1\" holds something other than texts.").arg(field.name()));
        // Checked before the append, so the list never grows past maxCount: with a limit of 100,
        // the 101st entry is refused.
        if (out.size() == maxCount)
            return entry.refuse(QStringLiteral("\"%1\" holds more than %2 entries.").arg(field.name()).arg(maxCount));
        // Pictures are exempt because their Base64 text may well be longer than a text is allowed
        // to be.
        if (qsizetype(utf8->size()) > RecipeLimits::maxTextBytes && field.kind == RecipeField::Kind::Categories)
            return entry.refuse(QStringLiteral("A category holds more than %1 bytes.").arg(RecipeLimits::maxTextBytes));
        out.append(make(*utf8));
    });
    // An entry that was refused has already given its reason, which this must not replace.
    if (!isList && !value.refused())
        value.refuse(QStringLiteral("\"%1\" is not a list.").arg(field.name()));
}

void combineHash(size_t& seed, size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template<class T> void combineOptional(size_t& seed, const std::optional<T>& value)
{
    // Presence is mixed in as well, so an absent value and an empty one feed the hash differently.
    combineHash(seed, value.has_value() ? 1 : 0);
    if (value)
        combineHash(seed, qHash(*value));
}

template<class List> void combineList(size_t& seed, const List& list)
{
    // The count marks where a list begins and ends, so an entry moved from one list to another
    // changes what is hashed.
    combineHash(seed, size_t(list.size()));
    for (const auto& entry : list)
        combineHash(seed, qHash(entry));
}

} // namespace

namespace ReferenceDate {

double secondsSinceReference(const QDateTime& date)
{
    // A date 1.5 seconds after the reference gives 1500 / 1000.0 = 1.5; fractions keep the
    // milliseconds.
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSinceReference(double seconds)
{
    // Must come before the conversion: within the limit, seconds * 1000 is at most 1e15 and fits a
    // qint64, while NaN or a huge value would have no valid integer.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds)
        return std::nullopt;
    // Rounds to the nearest millisecond: 1.2346 seconds become 1235, where a plain cast would give
    // 1234.
    const qint64 msecs = qint64(std::llround(seconds * 1000.0)) + kReferenceEpochMSecs;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

} // namespace ReferenceDate

namespace {

// The value of each Base64 character, -1 for every other byte.
constexpr std::array<qint8, 256> base64Values = [] {
    std::array<qint8, 256> values{};
    // "=" keeps -1 like other foreign bytes, so padding anywhere but at the end is refused by the
    // decoder.
    values.fill(-1);
    for (int i = 0; i < 26; ++i) {
        values[size_t('A' + i)] = qint8(i);
        values[size_t('a' + i)] = qint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        values[size_t('0' + i)] = qint8(52 + i);
    values[size_t('+')] = 62;
    values[size_t('/')] = 63;
    return values;
}();

} // namespace

// Pictures are most of a recipe file's bytes: they are decoded four characters at a time.
std::optional<QByteArray> decodeStrictBase64(const QByteArray& text)
{
    const qsizetype length = text.size();
    // Unpadded text fails here unless its length happens to be a multiple of four. Past the next
    // check there are at least four characters, so looking at the last two is in bounds.
    if (length % 4 != 0)
        return std::nullopt;
    if (length == 0)
        return QByteArray();
    const auto* in = reinterpret_cast<const uchar*>(text.constData());
    const int padding = in[length - 1] != '=' ? 0 : in[length - 2] != '=' ? 1 : 2;
    // "TQ==" has two padding characters and gives 4 / 4 * 3 - 2 = 1 byte. The buffer starts
    // uninitialized, so the loops below must fill exactly this many bytes.
    QByteArray bytes(length / 4 * 3 - padding, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    // A padded last group is kept out of the fast loop and handled after it.
    const qsizetype whole = padding > 0 ? length - 4 : length;
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = base64Values[in[i]], b = base64Values[in[i + 1]], c = base64Values[in[i + 2]],
                  d = base64Values[in[i + 3]];
        // Valid values are 0 to 63 and -1 has all bits set, so the combined value is negative as
        // soon as one character is invalid.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        // Four 6-bit values make three bytes: "TWFu" is 19, 22, 5, 46, which joins to 0x4D616E,
        // the bytes of "Man".
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *out++ = uchar(group >> 16);
        *out++ = uchar(group >> 8);
        *out++ = uchar(group);
    }
    if (padding > 0) {
        const uchar* last = in + whole;
        const int a = base64Values[last[0]], b = base64Values[last[1]];
        // With two padding characters the third one is "=", whose -1 would fail the test below, so
        // 0 takes its place.
        const int c = padding == 1 ? base64Values[last[2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        *out++ = uchar(group >> 16);
        // One padding character leaves two bytes, two leave one.
        if (padding == 1)
            *out++ = uchar(group >> 8);
    }
    return bytes;
}

std::optional<QByteArray> readFile(const QString& path, qint64 maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSize)
        return std::nullopt;
    // The size is only a hint: special files report none, and a file may grow meanwhile.
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()) + 1 + platform::json::padding);
    // The extra byte lets the end be seen without growing: a 100-byte file fills 100 of 101 bytes,
    // and the next read returns 0. The capacity reserved first leaves platform::json::padding
    // spare bytes behind the content.
    bytes.resize(qsizetype(file.size()) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // A full buffer longer than maxSize proves that the file is too large.
            if (bytes.size() > maxSize)
                return std::nullopt;
            // Capped one byte above the limit, enough to notice an excess without reading the
            // rest. Below the cap, 101 bytes grow to 101 * 2 + 4096 = 4298.
            const qsizetype grown = qMin<qsizetype>(maxSize + 1, bytes.size() * 2 + 4096);
            bytes.reserve(grown + platform::json::padding);
            bytes.resize(grown);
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
    // Same as fromFile, but the reason for a failure is dropped.
    auto record = fromFile(filePath);
    return record ? std::optional<JSON>(std::move(*record)) : std::nullopt;
}

platform::Result<Recipe::JSON> Recipe::JSON::fromFile(const QString& filePath)
{
    const auto bytes = readFile(filePath, maxFileSize);
    if (!bytes)
        return platform::Error{QStringLiteral("The file cannot be read, or is larger than %1 MB.")
                                   .arg(maxFileSize / (1024 * 1024))};
    return fromJson(*bytes);
}

// Stores one member of the document. Each case clears its target before reading, so when a key
// repeats the last one counts: a title followed by a null title ends up absent.
void Recipe::JSON::read(const RecipeField& field, platform::json::Value& value)
{
    using Kind = RecipeField::Kind;
    // A null optional member reads as an absent one; the two lists must be lists.
    const bool null = field.kind != Kind::Pictures && field.kind != Kind::Categories && value.isNull();
    switch (field.kind) {
    case Kind::Date: {
        date_.reset();
        if (null)
            return;
        if (value.type() != platform::json::Type::Number)
            return value.refuse(QStringLiteral("\"date\" is not a number."));
        // A number too large for a double is no date either, never the reference date.
        if (const auto seconds = value.toDouble())
            date_ = ReferenceDate::dateFromSecondsSinceReference(*seconds);
        // Catches both a number that did not convert and one outside the accepted range.
        if (!date_)
            value.refuse(QStringLiteral("\"date\" is out of range."));
        return;
    }
    case Kind::Identifier:
    case Kind::Text: {
        auto& text = fields_.*field.text;
        text.reset();
        if (null)
            return;
        const auto utf8 = value.toUtf8();
        if (!utf8)
            return value.refuse(QStringLiteral("\"%1\" is not a text.").arg(field.name()));
        if (const auto problem = textProblem(field, *utf8))
            return value.refuse(*problem);
        text = QString::fromUtf8(utf8->data(), qsizetype(utf8->size()));
        return;
    }
    case Kind::Pictures:
        // The Base64 is stored unchecked; a broken picture does not refuse the document but is
        // left out by allImages.
        return readTexts(value, field, RecipeLimits::maxPictures, images_,
                         [](std::string_view base64) { return QByteArray(base64.data(), qsizetype(base64.size())); });
    case Kind::Categories:
        return readTexts(value, field, RecipeLimits::maxCategories, fields_.categories,
                         [](std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); });
    case Kind::Flag: {
        auto& flag = flags_.*field.flag;
        flag.reset();
        if (null)
            return;
        flag = value.toBool();
        if (!flag)
            value.refuse(QStringLiteral("\"%1\" is not true or false.").arg(field.name()));
        return;
    }
    }
}

std::optional<Recipe::JSON> Recipe::JSON::decode(const QByteArray& json)
{
    auto record = fromJson(json);
    return record ? std::optional<JSON>(std::move(*record)) : std::nullopt;
}

platform::Result<Recipe::JSON> Recipe::JSON::fromJson(const QByteArray& json)
{
    JSON record;
    bool hasImages = false;
    bool hasCategories = false;
    auto result = platform::json::read(json, {maxFileSize, maxDepth}, [&](platform::json::Value& root) {
        const bool isObject = root.forEachMember([&](std::string_view name, platform::json::Value& value) {
            // The key is compared exactly, so a different case counts as an unknown key.
            const auto field = std::find_if(recipeFields.begin(), recipeFields.end(),
                                            [&](const RecipeField& candidate) { return candidate.key == name; });
            // Other keys are ignored.
            if (field == recipeFields.end())
                return;
            hasImages |= field->kind == RecipeField::Kind::Pictures;
            hasCategories |= field->kind == RecipeField::Kind::Categories;
            record.read(*field, value);
        });
        if (!isObject && !root.refused())
            root.refuse(QStringLiteral("The document is not an object."));
    });
    // Both lists are required even when empty: {} is refused, while {"images":[],"categories":[]}
    // is accepted. An error from the reader takes precedence over a missing list.
    if (result && !hasImages)
        result = platform::Error{QStringLiteral("The document has no \"images\".")};
    else if (result && !hasCategories)
        result = platform::Error{QStringLiteral("The document has no \"categories\".")};
    if (!result) {
        qCWarning(lcModel).noquote() << "A recipe file was refused:" << result.error().message;
        return result.error();
    }
    return record;
}

void Recipe::JSON::encode(JsonWriter& writer) const
{
    using Kind = RecipeField::Kind;
    writer.beginObject();
    for (const RecipeField& field : recipeFields) {
        const QString key = field.name();
        switch (field.kind) {
        case Kind::Date:
            // Tested here because the date must first be turned into seconds; for texts and flags
            // the writer's member function leaves out absent values.
            if (date_)
                writer.member(key, ReferenceDate::secondsSinceReference(*date_));
            break;
        case Kind::Identifier:
        case Kind::Text:
            writer.member(key, fields_.*field.text);
            break;
        case Kind::Pictures:
            // Written even when empty, as are the categories, because fromJson refuses a document
            // without them.
            writer.member(key, images_);
            break;
        case Kind::Categories:
            writer.member(key, fields_.categories);
            break;
        case Kind::Flag:
            writer.member(key, flags_.*field.flag);
            break;
        }
    }
    writer.endObject();
}

std::optional<QByteArray> Recipe::JSON::encode() const
{
    JsonWriter writer;
    encode(writer);
    QByteArray data = writer.data();
    // A finished document has at least its braces, so empty data means the writer failed.
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

QList<Image> Recipe::JSON::allImages() const
{
    QList<Image> result;
    for (const QByteArray& text : images_) {
        // Pictures that do not decode are skipped, so the result can be shorter than images_ and
        // positions may not match.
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
    // A source of another kind gives null here and is never equal, even with the same fields.
    const auto* json = dynamic_cast<const JSON*>(&other);
    return json && *json == *this;
}

// Covers the same values as operator==, so that equal records get equal hashes. The date goes in
// as milliseconds since the epoch because QDateTime compares moments, whatever the time zone.
size_t Recipe::JSON::hashValue() const
{
    using Kind = RecipeField::Kind;
    size_t seed = 0;
    for (const RecipeField& field : recipeFields) {
        switch (field.kind) {
        case Kind::Date:
            combineHash(seed, date_.has_value() ? 1 : 0);
            if (date_)
                combineHash(seed, qHash(date_->toMSecsSinceEpoch()));
            break;
        case Kind::Identifier:
        case Kind::Text:
            combineOptional(seed, fields_.*field.text);
            break;
        case Kind::Pictures:
            combineList(seed, images_);
            break;
        case Kind::Categories:
            combineList(seed, fields_.categories);
            break;
        case Kind::Flag:
            combineOptional(seed, flags_.*field.flag);
            break;
        }
    }
    return seed;
}

bool operator==(const Recipe::JSON& left, const Recipe::JSON& right)
{
    return left.date_ == right.date_ && left.fields_ == right.fields_ && left.images_ == right.images_ &&
           left.flags_ == right.flags_;
}

Recipe::JSON Recipe::json() const
{
    JSON record;
    // The recipe keeps no copy of the date, so it comes from the source, while the fields and
    // pictures are the edited ones.
    record.setDate(store_->date());
    record.fields_ = fields_;
    record.setImages(base64Images());
    // Without a saving hook the flags stay absent and do not appear in the written document.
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
        // A picture with neither original bytes nor a JPEG form is left out.
        if (bytes)
            result << bytes->toBase64();
    }
    return result;
}

} // namespace pantry

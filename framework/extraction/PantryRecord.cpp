/*
 * Turns the JSON of an extraction result into a record, writes a record back as JSON, and works
 * out the recipe fields from the raw lists. Decoding goes key by key: a table leads each text list
 * to its member, the other keys have branches of their own, and a bad value or an absent list
 * means no record at all. The getters leave the lists as they are and clean, pick or join entries
 * on every call. The checks for missing ingredients and instructions build on those cleaned
 * results, so a record can hold entries and still count as incomplete. Two things reach beyond a
 * single record: the image holder that copies point to together, and the page script text, which
 * is read and replaced under a mutex.
 */
#include "framework/extraction/Pantry.h"

#include "framework/extraction/RecipeLines.h"

#include "framework/extraction/PageScript.h"
#include "framework/text/CharacterSet.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/StringHelpers.h"

#include "platform/json/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <algorithm>
#include <set>

namespace pantry {

namespace {

constexpr std::string_view tokenKey = "token";
constexpr std::string_view imageWrapperKey = "_imageWrapper";
constexpr std::string_view isMLKey = "_isML";

QString keyName(std::string_view key)
{
    // The length is passed along because a string_view does not promise a terminating zero.
    return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

// A pointer to one of the record's list members, so that a single table can drive both reading
// (record.*field) and writing (this->*field).
template<class Entry> using Field = QList<Entry> Pantry::*;

struct TextField {
    std::string_view key;
    Field<Pantry::Text> field;
};

// The text lists in the order of the record's fields; the two link lists and the data items
// are handled on their own.
const QList<TextField>& textFields()
{
    // A row added here is read, written and required at once, since the decoder derives its count
    // of lists from this table; JSON without the new key then fails to decode. Equality and
    // hashing name their lists by hand and do not follow the table.
    static const QList<TextField> fields = {{"_source", &Pantry::_source},
                                            {"_id", &Pantry::_id},
                                            {"_title", &Pantry::_title},
                                            {"_text", &Pantry::_text},
                                            {"_ingredients", &Pantry::_ingredients},
                                            {"_instructions", &Pantry::_instructions},
                                            {"_notes", &Pantry::_notes},
                                            {"_author", &Pantry::_author},
                                            {"_yield", &Pantry::_yield},
                                            {"_prepTime", &Pantry::_prepTime},
                                            {"_cookTime", &Pantry::_cookTime},
                                            {"_totalTime", &Pantry::_totalTime},
                                            {"_category", &Pantry::_category},
                                            {"_cuisine", &Pantry::_cuisine},
                                            {"_nutrition", &Pantry::_nutrition},
                                            {"_noscript_redirect_", &Pantry::_noscript_redirect_}};
    return fields;
}

using platform::json::Value;

// The required texts of one entry, in the order of `keys`; none when one is missing or not a
// text. Other members are ignored, except that a script result holds nothing but texts.
template<size_t N> std::optional<std::array<QString, N>>
entryTexts(Value& entry, const std::array<std::string_view, N>& keys, bool scriptResult)
{
    // Texts are stored by the position of their key in `keys`, so the order of members in the JSON
    // does not matter. When a key occurs twice, the later one overwrites the earlier.
    std::array<std::optional<QString>, N> found;
    const bool isObject = entry.forEachMember([&](std::string_view name, Value& member) {
        const auto key = std::find(keys.begin(), keys.end(), name);
        if (key != keys.end())
            found[size_t(key - keys.begin())] = member.toString();
        else if (scriptResult && member.type() != platform::json::Type::String)
            member.refuse(QStringLiteral("A script result entry holds something other than texts."));
    });
    // The optionals are unwrapped only once every key proves present. An empty text counts as
    // present; only an absent key or a value that is not a text leaves a gap.
    std::array<QString, N> texts;
    for (size_t i = 0; i < N; ++i) {
        if (!isObject || !found[i])
            return std::nullopt;
        texts[i] = std::move(*found[i]);
    }
    return texts;
}

// A required list of entries; refuses the document when it is not a list of whole entries.
template<class Entry, size_t N, class Make> void
readList(Value& value, QList<Entry>& out, const std::array<std::string_view, N>& keys, bool scriptResult, Make make)
{
    // Clearing first makes a list key that occurs twice in the JSON end with the later list
    // instead of both joined.
    out.clear();
    const bool isList = value.forEachElement([&](Value& entry) {
        auto texts = entryTexts(entry, keys, scriptResult);
        if (!texts)
            return entry.refuse(QStringLiteral("An entry of a script result lacks its texts."));
        out.append(make(std::move(*texts)));
    });
    // A refusal already made for an entry keeps its own, more exact reason; this one is for values
    // that were no list to begin with.
    if (!isList && !value.refused())
        value.refuse(QStringLiteral("A list of a script result is not a list."));
}

// What the page script sends under a key it has no field for: a list of entries of texts.
void checkScriptList(Value& value)
{
    // Checks the shape alone and keeps nothing. The inner tests hold back when the entry or the
    // list was already refused, so the first reason stands.
    const bool isList = value.forEachElement([](Value& entry) {
        const bool isObject = entry.forEachMember([](std::string_view, Value& member) {
            if (member.type() != platform::json::Type::String)
                member.refuse(QStringLiteral("A script result entry holds something other than texts."));
        });
        if (!isObject && !entry.refused())
            entry.refuse(QStringLiteral("A script result entry is not an object."));
    });
    if (!isList && !value.refused())
        value.refuse(QStringLiteral("A list of a script result is not a list."));
}

constexpr std::array<std::string_view, 1> textKeys{"text"};
constexpr std::array<std::string_view, 1> linkKeys{"url"};
constexpr std::array<std::string_view, 3> dataItemKeys{"classes", "text", "path"};

bool isBlank(const QString& text)
{
    return String::empty(text);
}

QString trimmedOf(const QString& text, const CharacterSet& set)
{
    return String::trimming(text, set);
}

const CharacterSet& instructionTrimSet()
{
    static const CharacterSet set = CharacterSet::whitespacesAndNewlines();
    return set;
}

std::optional<QString> firstText(const QList<Pantry::Text>& list)
{
    // Only the first entry counts for single-valued fields, and it is returned untrimmed. An empty
    // list gives no value, while a first entry with empty text gives an empty one.
    if (list.isEmpty())
        return std::nullopt;
    return list.first().text;
}

std::optional<QString> timeText(const QList<Pantry::Text>& list)
{
    const auto first = firstText(list);
    if (!first)
        return std::nullopt;
    // Pages may give times as ISO 8601 durations such as "PT30M". What the conversion does not
    // take is passed on as the page wrote it.
    if (auto duration = String::durationStringFrom8601String(*first))
        return duration;
    return first;
}

const QHash<QString, QHash<QString, QString>>& nutritionLabels()
{
    static const QHash<QString, QHash<QString, QString>> labels = [] {
        // These keys and the words of each language below are paired by index: position 1 joins
        // "calories" to "Kalorien" for "de". A new key therefore needs a word at the same position
        // in all four languages, or the loop below reads past the end of the shorter list.
        const QStringList keys = {"servingSize",           "calories",        "carbohydrateContent",
                                  "proteinContent",        "fatContent",      "saturatedFatContent",
                                  "unsaturatedFatContent", "transFatContent", "sodiumContent",
                                  "fiberContent",          "sugarContent",    "cholesterolContent"};
        const QHash<QString, QStringList> perLanguage = {
            {"en",
             {"Serving size", "Calories", "Carbohydrates", "Protein", "Fat", "Saturated fat", "Unsaturated fat",
              "Trans fat", "Sodium", "Fiber", "Sugar", "Cholesterol"}},
            {"de",
             {"Portionsgröße", "Kalorien", "Kohlenhydrate", "Eiweiß", "Fett", "Gesättigte Fettsäuren",
              "Ungesättigte Fettsäuren", "Trans-Fettsäuren", "Salz", "Ballaststoffe", "Zucker", "Cholesterin"}},
            {"it",
             {"Dimensione della porzione", "Calorie", "Carboidrati", "Proteine", "Grassi", "Grassi saturi",
              "Grassi insaturi", "Grassi trans", "Sale", "Fibre", "Zuccheri", "Colesterolo"}},
            {"fr",
             {"Taille des portions", "Calories", "Glucides", "Protéines", "Lipides", "Acides gras saturés",
              "Acides gras insaturés", "Acides gras trans", "Sel", "Fibres", "Sucres", "Cholestérol"}}};
        QHash<QString, QHash<QString, QString>> out;
        for (auto it = perLanguage.begin(); it != perLanguage.end(); ++it) {
            for (qsizetype i = 0; i < keys.size(); ++i)
                out[it.key()].insert(keys[i], it.value()[i]);
        }
        return out;
    }();
    return labels;
}

bool codePointsLess(const QString& a, const QString& b)
{
    // QString's own order compares UTF-16 units, which puts characters outside the basic plane too
    // low: U+1F600 starts with the unit 0xD83D and would sort before U+FF01. Comparing whole code
    // points puts it after.
    const auto x = a.toUcs4();
    const auto y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace

// ---- JSON form ---------------------------------------------------------------------------

std::optional<Pantry> Pantry::decode(const QJsonObject& json)
{
    // Going through text puts objects under the same checks and size limit as script results. With
    // `scriptResult` false, a token and a flag are accepted and unknown keys are ignored.
    return decodeJson(QJsonDocument(json).toJson(QJsonDocument::Compact), false);
}

std::optional<Pantry> Pantry::decodeJson(const QByteArray& json, bool scriptResult)
{
    Pantry record;
    // The 16 text lists of the table, plus `_link`, `_images` and `_dataItems`, make 19 required
    // lists.
    const size_t listCount = size_t(textFields().size()) + 3;
    // Holds the names of the lists met so far, each once however often its key occurs. The views
    // stored are those of the table and of literals, never `name` itself, so the set does not
    // depend on how long the parser keeps its key text.
    std::set<std::string_view> lists;
    const auto read = [&](std::string_view name, Value& value) {
        const auto text = [](std::array<QString, 1> texts) { return Text{std::move(texts[0])}; };
        const auto link = [](std::array<QString, 1> texts) { return Link{std::move(texts[0])}; };
        for (const auto& field : textFields()) {
            if (name == field.key) {
                lists.insert(field.key);
                return readList(value, record.*(field.field), textKeys, scriptResult, text);
            }
        }
        if (name == "_link" || name == "_images") {
            lists.insert(name == "_link" ? "_link" : "_images");
            return readList(value, name == "_link" ? record._link : record._images, linkKeys, scriptResult, link);
        }
        if (name == "_dataItems") {
            lists.insert("_dataItems");
            return readList(value, record._dataItems, dataItemKeys, scriptResult, [](std::array<QString, 3> texts) {
                return DataItem{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])};
            });
        }
        if (scriptResult) {
            // The page script sends lists of entries of texts under every key, even those it
            // leaves empty; a token or a flag never comes from a page.
            if (name == tokenKey || name == isMLKey)
                return value.refuse(QStringLiteral("A script result sets \"%1\".").arg(QLatin1StringView(name)));
            checkScriptList(value);
            // Whatever the page sent under this key is dropped after the check; the key only makes
            // the record start with an empty holder.
            if (name == imageWrapperKey)
                record._imageWrapper = std::make_shared<ImageWrapper>();
            return;
        }
        if (name == tokenKey) {
            record.token.reset();
            // The assignment is tested for having a value, not for what the value is, so an empty
            // text is accepted as a token. JSON null means no token and is no error.
            if (!value.isNull() && !(record.token = value.toString()))
                value.refuse(QStringLiteral("The token is not a text."));
        } else if (name == imageWrapperKey) {
            // Only the presence of the holder is read back, not an address or image inside it,
            // which matches the empty object that encode() writes.
            record._imageWrapper = value.isNull() ? nullptr : std::make_shared<ImageWrapper>();
        } else if (name == isMLKey) {
            record._isML.reset();
            // As with the token, the test asks whether a value was assigned: `false` is a valid
            // flag and is not refused.
            if (!value.isNull() && !(record._isML = value.toBool()))
                value.refuse(QStringLiteral("\"_isML\" is not true or false."));
        }
    };
    const auto result = platform::json::read(json, {maximumScriptResultSize, 16}, [&](Value& root) {
        if (!root.forEachMember(read) && !root.refused())
            root.refuse(QStringLiteral("A script result is not an object."));
    });
    // Well-formed JSON is not enough. If only `_notes` is absent, the set holds 18 names instead
    // of 19 and there is no record.
    if (!result || lists.size() != listCount)
        return std::nullopt;
    return record;
}

QJsonObject Pantry::encode() const
{
    QJsonObject json;
    const auto texts = [](const QList<Text>& list) {
        QJsonArray array;
        for (const auto& entry : list)
            array.append(QJsonObject{{QStringLiteral("text"), entry.text}});
        return array;
    };
    const auto links = [](const QList<Link>& list) {
        QJsonArray array;
        for (const auto& entry : list)
            array.append(QJsonObject{{QStringLiteral("url"), entry.url}});
        return array;
    };
    if (token)
        json.insert(keyName(tokenKey), *token);
    // Lists are written even when empty, because decoding requires their keys. The token, the
    // image holder and the flag are written only when set, so that their absence survives a round
    // trip.
    for (const auto& field : textFields())
        json.insert(keyName(field.key), texts(this->*(field.field)));
    json.insert(QStringLiteral("_link"), links(_link));
    json.insert(QStringLiteral("_images"), links(_images));
    QJsonArray items;
    for (const auto& item : _dataItems)
        items.append(QJsonObject{{QStringLiteral("classes"), item.classes},
                                 {QStringLiteral("text"), item.text},
                                 {QStringLiteral("path"), item.path}});
    json.insert(QStringLiteral("_dataItems"), items);
    if (_imageWrapper)
        json.insert(keyName(imageWrapperKey), QJsonObject());
    if (_isML)
        json.insert(keyName(isMLKey), *_isML);
    return json;
}

std::optional<Pantry> Pantry::empty()
{
    return decode(QVariant(QVariantMap()), std::nullopt, std::nullopt);
}

// ---- Fields ------------------------------------------------------------------------------

std::optional<QString> Pantry::id() const
{
    // An id given by the page wins. Otherwise the id is derived from link(), so a change in how
    // link() chooses its address also changes the ids of records without one of their own.
    if (!_id.isEmpty() && !isBlank(_id.first().text))
        return _id.first().text;
    const auto address = link();
    if (!address)
        return std::nullopt;
    return String::identifiableUrlString(*address);
}

std::optional<QString> Pantry::link() const
{
    // The source address comes before the page's own link and is skipped when blank. The first
    // `_link` entry is returned without that test.
    if (!_source.isEmpty() && !isBlank(_source.first().text))
        return _source.first().text;
    if (!_link.isEmpty())
        return _link.first().url;
    return std::nullopt;
}

std::optional<QString> Pantry::title() const
{
    return firstText(_title);
}

std::optional<QString> Pantry::text() const
{
    return firstText(_text);
}

std::optional<QString> Pantry::ingredients() const
{
    static const CharacterSet decoration = CharacterSet::whitespacesAndNewlines().united(CharacterSet(u"·□▢•-–"));
    QStringList lines;
    // The order of the steps matters. "• For the sauce:" loses its bullet, then ends in a colon
    // and becomes "# For the sauce:". "0 salt" loses its leading zero and becomes "salt". Lines
    // left without a letter or number, such as a row of dashes, are dropped before either rule
    // sees them.
    for (const auto& entry : _ingredients) {
        QString line = trimmedOf(entry.text, decoration);
        if (!String::hasLetterOrNumber(line))
            continue;
        if (line.endsWith(QLatin1Char(':')) && !line.startsWith(QLatin1Char('#')))
            line.prepend(QStringLiteral("# "));
        if (line.startsWith(QStringLiteral("0 ")))
            line = trimmedOf(line.mid(1), instructionTrimSet());
        lines.append(line);
    }
    // Repeated blocks and section headings are handled over the cleaned lines together, since
    // neither can be judged from one line. The result always holds a value, so callers must look
    // at the text itself to learn whether anything was found.
    return RecipeLines::withSectionHeadings(RecipeLines::withoutRepeatedBlock(lines)).join(QLatin1Char('\n'));
}

std::optional<QString> Pantry::instructions() const
{
    return instructionsText(_instructions);
}

QString Pantry::instructionsText(const QList<Text>& lines)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const auto& entry : lines)
        texts.append(entry.text);
    return instructionsText(texts);
}

std::optional<QString> Pantry::nutrition() const
{
    if (_nutrition.isEmpty())
        return std::nullopt;
    // The language comes from the recipe's prose, since nutrition lines are mostly keys and
    // numbers. A language without a table gives an empty set of labels, and the lines then pass
    // through unchanged.
    const QString language = String::knownLanguage(String::language(instructions(), ingredients(), text()));
    const auto labels = nutritionLabels().value(language);
    QStringList lines;
    for (const auto& entry : _nutrition) {
        // With English labels, "calories: 250 kcal" has the key "calories" and becomes
        // "**Calories** 250 kcal"; the colon goes along with the key. The key must match the table
        // exactly, case included.
        QString line = entry.text;
        const QString key = line.section(QLatin1Char(':'), 0, 0);
        if (line.contains(QLatin1Char(':')) && labels.contains(key))
            line.replace(key + QLatin1Char(':'), QStringLiteral("**") + labels.value(key) + QStringLiteral("**"));
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> Pantry::notes() const
{
    // Unlike nutrition(), an empty list here gives an empty text, not an absent value.
    QStringList lines;
    for (const auto& entry : _notes)
        lines.append(entry.text);
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> Pantry::yield() const
{
    std::optional<QString> longest;
    qsizetype length = 0;
    for (const auto& entry : _yield) {
        const qsizetype characters = entry.text.size();
        // The longest entry is taken as the most telling one: of "4" and "4 servings" the second
        // wins. The strict comparison keeps the first of equally long entries and never picks an
        // empty one, so a list of empty texts gives no value.
        if (characters > length) {
            longest = entry.text;
            length = characters;
        }
    }
    return longest;
}

std::optional<QString> Pantry::prepTime() const
{
    return timeText(_prepTime);
}

std::optional<QString> Pantry::cookTime() const
{
    return timeText(_cookTime);
}

std::optional<QString> Pantry::totalTime() const
{
    return timeText(_totalTime);
}

std::optional<QString> Pantry::imageUrl() const
{
    static const QString broken = QStringLiteral("http://https//");
    QStringList addresses;
    // Prefixes are repaired before the comparison because they take part in it.
    for (const auto& entry : _images) {
        QString address = entry.url;
        if (address.startsWith(broken))
            address = QStringLiteral("https://") + address.mid(broken.size());
        addresses.append(address);
    }
    if (addresses.isEmpty())
        return std::nullopt;
    // The choice is the highest address in code point order, not the first on the page. With the
    // same host, "https:" beats "http:" because "s" sorts after ":", and a name ending in "2"
    // beats one ending in "10".
    return *std::max_element(addresses.begin(), addresses.end(), codePointsLess);
}

QList<Image> Pantry::allImages() const
{
    // Empty until the shared holder has received a loaded image; the addresses in `_images` alone
    // give nothing here.
    if (_imageWrapper && _imageWrapper->image)
        return {*_imageWrapper->image};
    return {};
}

bool Pantry::isEmpty() const
{
    // Counts raw entries, not cleaned lines: one ingredient and no instruction (1 + 0) is empty,
    // one of each (1 + 1) is not.
    return _ingredients.size() + _instructions.size() < 2;
}

bool Pantry::hasMissingIngredients() const
{
    // Counts the lines left after cleaning. Splitting an empty text still gives one piece, so no
    // line and a single line both come out below 2 and count as missing; ml() then replaces the
    // ingredients.
    return ingredients().value_or(QString()).split(QLatin1Char('\n')).size() < 2;
}

bool Pantry::hasMissingInstructions() const
{
    return isBlank(instructions().value_or(QString()));
}

bool Pantry::hasMissingIngredientsOrInstructions() const
{
    return hasMissingIngredients() || hasMissingInstructions();
}

std::optional<QString> Pantry::noScriptRedirectUrlString() const
{
    if (_noscript_redirect_.isEmpty())
        return std::nullopt;
    // Expects the form of a meta refresh: "0; url=/print" splits into "0" and " url=/print", and
    // the second part, trimmed and cut after its four-character prefix, gives "/print". The first
    // part with that prefix decides, even when its target is empty.
    for (const auto& part : _noscript_redirect_.first().text.split(QLatin1Char(';'))) {
        const QString trimmed = trimmedOf(part, instructionTrimSet());
        if (trimmed.startsWith(QStringLiteral("url="))) {
            const QString target = trimmed.mid(4);
            return target.isEmpty() ? std::nullopt : std::optional(target);
        }
    }
    return std::nullopt;
}

bool Pantry::equal(const RecipeStore& other) const
{
    // A store of another kind gives a null pointer from the cast and is simply not equal.
    const auto* record = dynamic_cast<const Pantry*>(&other);
    return record && *record == *this;
}

void Pantry::invalidateImage() const
{
    // The method is const, yet every copy that shares the holder loses the image, because only the
    // pointer belongs to this record.
    if (_imageWrapper)
        _imageWrapper->image.reset();
}

bool operator==(const Pantry& a, const Pantry& b)
{
    return a._link == b._link && a._title == b._title && a._text == b._text && a._ingredients == b._ingredients &&
           a._instructions == b._instructions && a._notes == b._notes && a._author == b._author &&
           a._yield == b._yield && a._prepTime == b._prepTime && a._cookTime == b._cookTime &&
           a._totalTime == b._totalTime && a._category == b._category && a._cuisine == b._cuisine &&
           a._nutrition == b._nutrition && a._images == b._images;
}

size_t Pantry::hash(size_t seed) const
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, token.has_value());
    if (token)
        seed = combine(seed, *token);
    // The length goes in before the entries, so that moving an entry from the end of one list to
    // the start of the next changes what is hashed.
    const auto list = [&](const auto& entries) {
        seed = combine(seed, entries.size());
        for (const auto& entry : entries)
            seed = combine(seed, entry);
    };
    list(_source);
    list(_id);
    list(_link);
    list(_title);
    list(_text);
    list(_ingredients);
    list(_instructions);
    list(_notes);
    list(_author);
    list(_yield);
    list(_prepTime);
    list(_cookTime);
    list(_totalTime);
    list(_category);
    list(_cuisine);
    list(_nutrition);
    list(_images);
    list(_dataItems);
    seed = combine(seed, bool(_imageWrapper));
    if (_imageWrapper) {
        seed = combine(seed, _imageWrapper->url.has_value());
        if (_imageWrapper->url)
            seed = combine(seed, *_imageWrapper->url);
    }
    seed = combine(seed, _isML.has_value());
    if (_isML)
        seed = combine(seed, *_isML);
    list(_noscript_redirect_);
    return seed;
}

// ---- Shared values -----------------------------------------------------------------------

namespace {

QMutex& scriptMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& scriptText()
{
    // Filled from PageScript on first use. The function hands out a reference to the one shared
    // text, so callers must hold scriptMutex() for as long as they use it.
    static QString text = PageScript::text();
    return text;
}

} // namespace

QString Pantry::pantry()
{
    // The returned copy is made before the lock is released, so a later setPantry() does not alter
    // a text already handed out.
    QMutexLocker lock(&scriptMutex());
    return scriptText();
}

void Pantry::setPantry(const QString& script)
{
    QMutexLocker lock(&scriptMutex());
    scriptText() = script.trimmed();
}

const CharacterSet& Pantry::mlTrimSet()
{
    // The same characters that ingredients() trims from page lines. The two sets are written out
    // separately, so a character added to only one of them makes classifier lines and page lines
    // come out differently.
    static const CharacterSet set = CharacterSet::whitespacesAndNewlines().united(CharacterSet(u"·□▢•-–"));
    return set;
}

} // namespace pantry

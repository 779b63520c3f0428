/*
 * Checks the JSON reader by giving it texts together with a callback that receives the root value.
 * The result of json::read() covers the whole text, however little of it the callback looks at, so
 * validity is tested both with a callback that does nothing and with one that visits every value.
 * Other tests gather what the callback reads in locals and compare them after the read has
 * returned. The last ones are about memory: the room after the text, a read nested in another, and
 * a reused copy.
 */
#include "platform/json/Json.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Reads every value, so that the checks of the values a reader takes are exercised too.
void readAll(json::Value& value)
{
    // Objects and arrays recurse, so the call depth follows the document's nesting and relies on
    // the reader's depth cap. The scalar results are dropped, because asking for them is what sets
    // off the checks.
    switch (value.type()) {
    case json::Type::Object:
        value.forEachMember([](std::string_view, json::Value& member) { readAll(member); });
        return;
    case json::Type::Array:
        value.forEachElement([](json::Value& element) { readAll(element); });
        return;
    case json::Type::String:
        value.toUtf8();
        return;
    case json::Type::Number:
        // A number too large for a double is valid JSON that a reader may still refuse.
        value.toDouble();
        return;
    case json::Type::Boolean:
        value.toBool();
        return;
    case json::Type::Null:
        value.isNull();
        return;
    }
}

// The callback touches nothing, so an error inside a value can only be found by the reader while
// it skips that value. The empty braces select the default limits.
bool passesOver(const QByteArray& text)
{
    return json::read(text, {}, [](json::Value&) {}).ok();
}

bool readsWhole(const QByteArray& text)
{
    return json::read(text, {}, readAll).ok();
}

} // namespace

TEST(Json, AcceptsOnlyValidDocumentsWhetherReadOrPassedOver)
{
    const char* valid[] = {
        "{}",
        "[]",
        " \r\n\t{ \"a\" : [ 1 , -0 , 2.5e-3 , 1E+2 , true , false , null ] } ",
        "\xef\xbb\xbf{}",
        R"(["\u00e9\ud83c\udf72\/\"\\\b\f\n\r\t"])",
        "[1e400]",
        R"({"a":{"b":[[],{}]}})",
    };
    for (const char* text : valid) {
        EXPECT_TRUE(passesOver(text)) << text;
        EXPECT_TRUE(readsWhole(text)) << text;
    }
    // Among these are a surrogate escape without its other half, a raw control character, and the
    // bytes C3 28, where C3 opens a two-byte UTF-8 sequence that 28 cannot continue. The last two
    // are a lone string and a lone number: the root has to be an object or an array.
    const char* invalid[] = {
        "",         "  ",         "{",         "[1,]",          "{\"a\":1,}",    "{a:1}",       "[01]",
        "[1.]",     "[.5]",       "[1e]",      "[-]",           "[+1]",          "[tru]",       "{} x",
        "{}{}",     "[\"\x01\"]", "[\"\\x\"]", R"(["\ud83c"])", R"(["\udf72"])", R"(["\u12"])", "[\"\xc3\x28\"]",
        "[\"open]", "{\"a\" 1}",  "[nan]",     "[nulls]",       "[1 2]",         "\"text\"",    "0",
    };
    for (const char* text : invalid) {
        EXPECT_FALSE(passesOver(text)) << text;
        EXPECT_FALSE(readsWhole(text)) << text;
    }
}

TEST(Json, ReadsMembersInOrderWithEscapesResolved)
{
    QStringList seen;
    std::optional<double> number, huge;
    std::optional<QString> numberAsText;
    std::optional<qint64> fraction, whole;
    const auto result = json::read(R"({"a":"x\u00e9\ud83c\udf72","n":-12.5,"ms":9007199254740993,"big":1e999,"list":[true,null],"a":"last"})",
                                   {}, [&](json::Value& root) {
                                       root.forEachMember([&](std::string_view name, json::Value& value) {
                                           if (name == "n") {
                                               // Three conversions are tried on one value in turn:
                                               // the first two yield nothing for -12.5 and must
                                               // leave it readable for the third.
                                               numberAsText = value.toString();
                                               fraction = value.toInteger();
                                               number = value.toDouble();
                                           } else if (name == "ms") {
                                               // This number is 2^53 + 1. The doubles around it end
                                               // in 992 and 994, so a detour through a double would
                                               // change the last digit.
                                               whole = value.toInteger();
                                           } else if (name == "big") {
                                               huge = value.toDouble();
                                           } else if (name == "a") {
                                               // The name "a" occurs twice in the text and both
                                               // members are reported, each in its own place, so
                                               // the list starts with the first and ends with
                                               // "last".
                                               seen << *value.toString();
                                           } else if (name == "list") {
                                               value.forEachElement([&](json::Value& element) {
                                                   seen << (element.toBool()   ? QStringLiteral("true")
                                                            : element.isNull() ? QStringLiteral("null")
                                                                               : QStringLiteral("?"));
                                               });
                                           }
                                       });
                                   });
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(seen, QStringList({QString::fromUtf8("xé🍲"), "true", "null", "last"}));
    EXPECT_FALSE(numberAsText) << "a number is not a string";
    EXPECT_EQ(number, -12.5);
    EXPECT_FALSE(fraction) << "a number with a fraction is left for toDouble()";
    EXPECT_EQ(whole, Q_INT64_C(9007199254740993)) << "beyond a double's precision, still exact";
    EXPECT_FALSE(huge) << "a number beyond a double reads as nothing, not as infinity or zero";
}

TEST(Json, CapsAndRefusals)
{
    // A depth of 3 gives "[[[]]]", so the number of brackets on each side is the nesting depth.
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    EXPECT_FALSE(passesOver(nested(100000)));
    EXPECT_FALSE(readsWhole(nested(100000)));
    // The default cap lies exactly here: 256 levels pass and 257 are refused.
    EXPECT_TRUE(readsWhole(nested(256)));
    EXPECT_FALSE(readsWhole(nested(257)));
    // The limits are a size in bytes and a nesting depth. Four levels take only 8 of the 1024
    // bytes, so it is the depth that refuses them; the text of 2002 bytes further down is flat and
    // fails on its size of 1000.
    EXPECT_TRUE(json::read(nested(3), {1024, 3}, readAll).ok());
    EXPECT_FALSE(json::read(nested(4), {1024, 3}, readAll).ok());

    const QByteArray large = "[" + QByteArray(2000, ' ') + "]";
    EXPECT_FALSE(json::read(large, {1000, 10}, readAll).ok());

    // The document is valid, so the failure comes from the callback alone, and its message is what
    // the caller gets.
    const auto refused =
        json::read("[1,2]", {}, [](json::Value& root) { root.refuse(QStringLiteral("No lists here.")); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, QStringLiteral("No lists here."));
}

TEST(Json, ReadsTextWithOrWithoutRoomAfterIt)
{
    static const char text[] = R"({"k":"v"})";
    QByteArray padded;
    // Reserving adds capacity without changing the size, so the text ends where it should and has
    // the room the reader wants behind it. The raw-data variant has no such room, and both must
    // read alike.
    padded.reserve(qsizetype(sizeof text) + json::padding);
    padded.append(text);
    for (const QByteArray& bytes : {QByteArray::fromRawData(text, qsizetype(sizeof text - 1)), padded}) {
        std::optional<QString> value;
        const auto result = json::read(bytes, {}, [&](json::Value& root) {
            root.forEachMember([&](std::string_view, json::Value& member) { value = member.toString(); });
        });
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(value, QStringLiteral("v"));
    }
}

TEST(Json, AReadInsideAReadLeavesTheOuterOneIntact)
{
    QStringList seen;
    const auto outer = json::read(R"({"a":"1","inner":"{\"b\":\"2\"}","c":"3"})", {}, [&](json::Value& root) {
        root.forEachMember([&](std::string_view name, json::Value& value) {
            const QString text = *value.toString();
            if (name != "inner") {
                seen << text;
                return;
            }
            // Runs while the outer document is only half read, so it must not disturb any memory
            // the outer read still uses. If it did, "3" would be lost or garbled.
            const auto inner = json::read(text.toUtf8(), {}, [&](json::Value& nested) {
                nested.forEachMember([&](std::string_view, json::Value& member) { seen << *member.toString(); });
            });
            EXPECT_TRUE(inner.ok());
        });
    });
    EXPECT_TRUE(outer.ok());
    EXPECT_EQ(seen, QStringList({"1", "2", "3"}));
}

// A document with no room after it is read from a copy that the thread reuses. Where a
// cut-off document ends, that copy held a quote of a longer one read before: the value the
// parser finds there is a string, and its end must not be looked for past the copy.
TEST(Json, ACutOffDocumentAfterALongerOneIsRefused)
{
    static const char cutOff[] = R"({"a":{"b":)";
    const qsizetype length = qsizetype(sizeof cutOff - 1);
    // The cut-off text is 10 bytes long, so this one has a bracket, nine digits and then a quote
    // at index 10, the very place where the shorter text ends. The 2000 letters after the quote
    // never close the string.
    const QByteArray longer = "[" + QByteArray(length - 1, '1') + "\"" + QByteArray(2000, 'a');
    // Has to come first, as it leaves the quote behind in the thread's copy. Raw data is used for
    // both texts because it offers no spare room, which is what makes the reader copy.
    EXPECT_FALSE(passesOver(QByteArray::fromRawData(longer.constData(), longer.size())));
    EXPECT_FALSE(passesOver(QByteArray::fromRawData(cutOff, length)));
}

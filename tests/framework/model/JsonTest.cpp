/*
 * Writes JSON with JsonWriter, compares it byte for byte, and reads a string back through
 * platform::json.
 */
#include "platform/json/Json.h"
#include "framework/model/JsonWriter.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(JsonWriter, WritesCompactOrderedEscapedJson)
{
    JsonWriter writer;
    writer.beginObject();
    writer.member(u"z", QStringLiteral("a/b \"q\" \\ \n\t\x01 é"));
    // An unset optional drops the member, name included, whereas the null string in the list below
    // is written as "".
    writer.member(u"a", std::optional<QString>());
    writer.member(u"n", 0.1);
    writer.member(u"whole", -3.0);
    writer.member(u"list", QStringList{QStringLiteral("x"), QString()});
    writer.member(u"flag", std::optional<bool>(true));
    writer.endObject();
    // Slashes are escaped, é stays as raw UTF-8, and -3.0 loses its fraction.
    const QByteArray expected = "{\"z\":\"a\\/b \\\"q\\\" \\\\ \\n\\t\\u0001 \xc3\xa9\",\"n\":0.1,\"whole\":-3,"
                                "\"list\":[\"x\",\"\"],\"flag\":true}";
    EXPECT_EQ(writer.data(), expected);
    std::optional<QString> back;
    const auto read = platform::json::read(writer.data(), {}, [&](platform::json::Value& root) {
        root.forEachMember([&](std::string_view name, platform::json::Value& value) {
            if (name == "z")
                back = value.toString();
        });
    });
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(back, QStringLiteral("a/b \"q\" \\ \n\t\x01 é"));

    JsonWriter broken;
    broken.beginArray();
    // JSON has no infinity, so the whole output is given up, brackets included.
    broken.value(std::numeric_limits<double>::infinity());
    broken.endArray();
    EXPECT_TRUE(broken.data().isEmpty());
}

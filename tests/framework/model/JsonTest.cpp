#include "framework/model/JsonReader.h"
#include "framework/model/JsonWriter.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(JsonReader, AcceptsOnlyValidDocuments)
{
    const char* valid[] = {
        "{}", "[]", " \r\n\t{ \"a\" : [ 1 , -0 , 2.5e-3 , 1E+2 , true , false , null ] } ", "\"text\"", "0",
        "\xef\xbb\xbf{}", R"(["\u00e9\ud83c\udf72\/\"\\\b\f\n\r\t"])", "[1e400]",
    };
    for (const char* text : valid)
        EXPECT_TRUE(readJson(QByteArrayView(text))) << text;
    const char* invalid[] = {
        "", "{", "[1,]", "{\"a\":1,}", "{a:1}", "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[+1]", "[tru]",
        "{} x", "[\"\x01\"]", "[\"\\x\"]", R"(["\ud83c"])", R"(["\udf72"])", R"(["\u12"])", "[\"\xc3\x28\"]",
        "[\"open]", "{\"a\" 1}", "[nan]",
    };
    for (const char* text : invalid)
        EXPECT_FALSE(readJson(QByteArrayView(text))) << text;
}

TEST(JsonReader, ReadsValues)
{
    const auto value = readJson(R"({"a":"x\u00e9\ud83c\udf72","n":-12.5,"list":[true,null],"a":"last"})");
    ASSERT_TRUE(value && value->isObject());
    EXPECT_EQ(value->member(QLatin1StringView("a"))->toString(), QStringLiteral("last"));
    EXPECT_EQ(value->member(QLatin1StringView("n"))->toDouble(), -12.5);
    const auto& list = value->member(QLatin1StringView("list"))->toArray();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].toBool());
    EXPECT_TRUE(list[1].isNull());
    EXPECT_EQ(value->toObject().front().second.toString(), QString::fromUtf8("xé🍲"));
    EXPECT_EQ(value->member(QLatin1StringView("missing")), nullptr);
}

TEST(JsonReader, DeepNestingIsRefused)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(readJson(deep));
    const QByteArray fine = QByteArray(200, '[') + QByteArray(200, ']');
    EXPECT_TRUE(readJson(fine));
}

TEST(JsonWriter, WritesCompactOrderedEscapedJson)
{
    JsonWriter writer;
    writer.beginObject();
    writer.member(u"z", QStringLiteral("a/b \"q\" \\ \n\t\x01 é"));
    writer.member(u"a", std::optional<QString>());
    writer.member(u"n", 0.1);
    writer.member(u"whole", -3.0);
    writer.member(u"list", QStringList{QStringLiteral("x"), QString()});
    writer.member(u"flag", std::optional<bool>(true));
    writer.endObject();
    const QByteArray expected = "{\"z\":\"a\\/b \\\"q\\\" \\\\ \\n\\t\\u0001 \xc3\xa9\",\"n\":0.1,\"whole\":-3,"
                                "\"list\":[\"x\",\"\"],\"flag\":true}";
    EXPECT_EQ(writer.data(), expected);
    const auto back = readJson(writer.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->member(QLatin1StringView("z"))->toString(), QStringLiteral("a/b \"q\" \\ \n\t\x01 é"));

    JsonWriter broken;
    broken.beginArray();
    broken.value(std::numeric_limits<double>::infinity());
    broken.endArray();
    EXPECT_TRUE(broken.data().isEmpty());
}

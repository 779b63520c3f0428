/*
 * Builds recipe files that sit exactly on a size limit or one step past it, and checks that both
 * readers, Recipe::JSON and Rizidod, accept the first and refuse the second. The helpers put the
 * JSON together as plain bytes, because a record's own writer is not needed to make such files.
 * The last test writes much larger files to disk and measures how far memory grows while a reader
 * refuses them.
 */
#include "framework/model/RecipeRizidod.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pantry;
using Rizidod = Recipe::JSON::Rizidod;
using nimo::test::TempFolder;

namespace {

// A list of `count` copies of `entry`, separated by commas.
QByteArray list(const QByteArray& entry, qsizetype count)
{
    QByteArray out;
    // Room for each entry with its comma, plus the two brackets, so the array does not regrow
    // while millions of entries are added. A count of 0 gives "[]".
    out.reserve(count * (entry.size() + 1) + 2);
    out += '[';
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += entry;
    }
    out += ']';
    return out;
}

// Pass the members without a leading comma. They may name a list again, as the long category below
// does, and the repeated list is held to the limit as well.
QByteArray recipeFile(const QByteArray& members)
{
    return "{\"images\":[],\"categories\":[]" + (members.isEmpty() ? QByteArray() : "," + members) + "}";
}

// Nothing is escaped here, so the content must already be valid inside a JSON string.
QByteArray text(const QByteArray& content)
{
    return '"' + content + '"';
}

// Lines are counted, not line feeds: lines(3) holds two. Each is written as a backslash and an n,
// and becomes a real line feed only when the JSON is decoded.
QByteArray lines(qsizetype count)
{
    QByteArray out = "x";
    for (qsizetype i = 1; i < count; ++i)
        out += "\\nx";
    return text(out);
}

QString write(const TempFolder& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.file(name));
    // ASSERT cannot be used in a function that returns a value. The file closes when the function
    // ends, so its bytes are on disk before the caller opens the path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return file.fileName();
}

// A stream with a zlib header, which the other app's reader takes like gzip.
QByteArray compressed(const QByteArray& json)
{
    // qCompress puts four bytes with the uncompressed length before the zlib stream, and these are
    // cut off.
    return qCompress(json, 1).mid(4);
}

} // namespace

TEST(RecipeLimits, FilesAtTheLimitsAreReadAndOneStepBeyondThemRefused)
{
    using namespace RecipeLimits;
    // Each x is one byte in UTF-8, so this text has exactly maxTextBytes bytes and one more x
    // passes the limit.
    const QByteArray longText(maxTextBytes, 'x');
    struct Case {
        QByteArray within, beyond;
    };
    const Case own[] = {
        {R"({"images":[],"categories":)" + list("\"a\"", maxCategories) + "}",
         R"({"images":[],"categories":)" + list("\"a\"", maxCategories + 1) + "}"},
        {R"({"categories":[],"images":)" + list("\"\"", maxPictures) + "}",
         R"({"categories":[],"images":)" + list("\"\"", maxPictures + 1) + "}"},
        {recipeFile("\"title\":" + text(longText)), recipeFile("\"title\":" + text(longText + "x"))},
        {recipeFile(R"("categories":[)" + text(longText) + "]"),
         recipeFile(R"("categories":[)" + text(longText + "x") + "]")},
        {recipeFile("\"ingredients\":" + lines(maxLines)), recipeFile("\"ingredients\":" + lines(maxLines + 1))},
        {recipeFile("\"notes\":" + lines(maxLines)), recipeFile("\"notes\":" + lines(maxLines + 1))},
    };
    for (const Case& c : own) {
        EXPECT_TRUE(Recipe::JSON::decode(c.within)) << c.within.left(60).constData();
        EXPECT_FALSE(Recipe::JSON::decode(c.beyond)) << c.beyond.left(60).constData();
    }
    // A single-line field holds its line feeds as they come.
    EXPECT_TRUE(Recipe::JSON::decode(recipeFile("\"title\":" + lines(maxLines + 1))));

    // The other app's reader keeps the same limits under its own keys, such as photos, directions
    // and name.
    const Case other[] = {
        {"{\"categories\":" + list("\"a\"", maxCategories) + "}",
         "{\"categories\":" + list("\"a\"", maxCategories + 1) + "}"},
        {"{\"photos\":" + list("{}", maxPictures) + "}", "{\"photos\":" + list("{}", maxPictures + 1) + "}"},
        {"{\"directions\":" + lines(maxLines) + "}", "{\"directions\":" + lines(maxLines + 1) + "}"},
        {"{\"name\":" + text(longText) + "}", "{\"name\":" + text(longText + "x") + "}"},
    };
    for (const Case& c : other) {
        EXPECT_TRUE(Rizidod::decode(c.within)) << c.within.left(60).constData();
        EXPECT_FALSE(Rizidod::decode(c.beyond)) << c.beyond.left(60).constData();
    }
}

// The shapes of files that once took gigabytes: millions of tiny categories or empty picture
// entries, or a text of nothing but line feeds. Each is refused holding at most four times its
// JSON in memory, the file's bytes included.
TEST(RecipeLimits, HostileFilesAreRefusedInLittleMemory)
{
    constexpr qsizetype size = 16 * 1024 * 1024;
    const TempFolder folder;
    const auto filled = [](const QByteArray& head, const QByteArray& entry, const QByteArray& tail) {
        // Each entry costs its own length and a comma. For "a" with its quotes that is 4 bytes, so
        // 16 MiB holds about 4.2 million categories.
        return head + list(entry, (size - head.size() - tail.size()) / (entry.size() + 1)) + tail;
    };
    struct Case {
        const char* name;
        QByteArray json;
        bool otherApp;
    };
    const Case cases[] = {
        {"one-letter categories", filled(R"({"images":[],"categories":)", "\"a\"", "}"), false},
        {"empty pictures", filled(R"({"categories":[],"images":)", "\"\"", "}"), false},
        {"other app's one-letter categories", filled(R"({"name":"x","categories":)", "\"a\"", "}"), true},
        {"other app's blank lines", "{\"ingredients\":\"" + QByteArray(size / 2, 'x').replace('x', "\\n") + "\"}",
         true},
    };
    for (const Case& c : cases) {
        // Only the other app's file is compressed. The limit below still counts the bytes of the
        // plain JSON, not those of the much smaller file.
        const QString path = write(folder, QString::fromLatin1(c.name), c.otherApp ? compressed(c.json) : c.json);
        bool refused = false;
        // The measured call returns only the growth, so the outcome leaves the lambda through
        // refused. Building the JSON and writing the file come before it.
        const qint64 growth = nimo::test::peakResidentGrowth(
            [&] { refused = c.otherApp ? !Rizidod::with(path) : !Recipe::JSON::with(path); });
        EXPECT_TRUE(refused) << c.name;
        // A negative growth would pass the upper limit below unnoticed, so it has to fail here.
        EXPECT_GE(growth, 0) << c.name;
        EXPECT_LE(growth, 4 * c.json.size()) << c.name << ": " << growth / (1024 * 1024) << " MiB";
    }
}

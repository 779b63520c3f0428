/*
 * Checks how saves made by an extension are handed to the app through a shared defaults file, and
 * how loosely typed stored values are read. extensionDidSave() turns the objects of a change set
 * into URLs with a function given by the caller and adds a record. getExtensionSaves() returns the
 * records in order and consumes them, so a second call finds nothing. Separate Defaults objects on
 * one path stand for separate processes. The last tests cover the conversions to boolean, integer
 * and text, and a suite that cannot be opened.
 */
#include "framework/model/SharedDefaults.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>

using namespace pantry;
namespace Shared = pantry::NSUserDefaults;

namespace {

// The path is a member so that tests can open further Defaults objects on the same file; it must
// be declared before defaults, which is built from it.
class SharedDefaultsTest : public ::testing::Test {
protected:
    nimo::test::TempFolder folder;
    QString path = folder.file(QStringLiteral("group.defaults"));
    platform::Defaults defaults{path};
};

// Objects of the test are URLs; anything else in a change set is not an object.
std::optional<QUrl> objectUri(const QVariant& member)
{
    if (member.typeId() != QMetaType::QUrl)
        return std::nullopt;
    return member.toUrl();
}

// Builds the change set of one save, with a single kind of change such as "inserted".
QVariantMap saveOf(const QString& kind, const QVariantList& objects)
{
    return {{kind, objects}};
}

QUrl uri(const char* text)
{
    return QUrl(QString::fromLatin1(text));
}

} // namespace

TEST_F(SharedDefaultsTest, SavesAreHandedOverInOrderAndConsumed)
{
    Shared::extensionDidSave(
        defaults,
        saveOf(QStringLiteral("inserted"), {uri("x-object://store/Recipe/p1"), uri("x-object://store/Recipe/p2")}),
        objectUri);
    Shared::extensionDidSave(defaults,
                             QVariantMap{{QStringLiteral("updated"), QVariantList{uri("x-object://store/Image/p3")}},
                                         {QStringLiteral("deleted"), QVariantList{}}},
                             objectUri);

    // Read through a second object, so the saves must have reached the file and not just the
    // memory of the writer.
    platform::Defaults otherProcess(path);
    const auto saves = Shared::getExtensionSaves(otherProcess);
    ASSERT_TRUE(saves);
    ASSERT_EQ(saves->size(), 2);
    EXPECT_EQ(saves->at(0).value(QStringLiteral("inserted")),
              (QList<QUrl>{uri("x-object://store/Recipe/p1"), uri("x-object://store/Recipe/p2")}));
    EXPECT_EQ(saves->at(1).value(QStringLiteral("updated")), QList<QUrl>{uri("x-object://store/Image/p3")});
    // A kind with no objects is still recorded, so its key comes back with an empty list.
    EXPECT_TRUE(saves->at(1).contains(QStringLiteral("deleted")));
    // The saves were taken through otherProcess, and that must empty the list for every reader of
    // the file.
    EXPECT_FALSE(Shared::getExtensionSaves(defaults));
}

TEST_F(SharedDefaultsTest, OddUserInfoStillRecordsASave)
{
    Shared::extensionDidSave(defaults, std::nullopt, objectUri);
    EXPECT_FALSE(Shared::getExtensionSaves(defaults)) << "no user info, no record";

    // A value that is no list of objects is left out, but the save itself still counts: it comes
    // back as an empty record. In the next save the kind is kept and only its members, which are
    // not URLs, are dropped.
    Shared::extensionDidSave(defaults, QVariantMap{{QStringLiteral("name"), QStringLiteral("not a set")}}, objectUri);
    Shared::extensionDidSave(defaults, saveOf(QStringLiteral("inserted"), {QStringLiteral("an identifier"), 7}),
                             objectUri);
    const auto saves = Shared::getExtensionSaves(defaults);
    ASSERT_TRUE(saves);
    ASSERT_EQ(saves->size(), 2);
    EXPECT_TRUE(saves->at(0).isEmpty());
    ASSERT_TRUE(saves->at(1).contains(QStringLiteral("inserted")));
    EXPECT_TRUE(saves->at(1).value(QStringLiteral("inserted")).isEmpty());
}

TEST_F(SharedDefaultsTest, ReadingOddStoredValues)
{
    // An empty list stored as bytes gives a present but empty result, which differs from having no
    // saves at all.
    defaults.set(Shared::externalSaveKey, QByteArray("[]"));
    const auto empty = Shared::getExtensionSaves(defaults);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(defaults.contains(Shared::externalSaveKey));

    // The same text as a string and not as bytes is not accepted, yet reading still removes the
    // key, so the bad value is not met again.
    defaults.set(Shared::externalSaveKey, QStringLiteral("[]"));
    EXPECT_FALSE(Shared::getExtensionSaves(defaults));
    EXPECT_FALSE(defaults.contains(Shared::externalSaveKey));

    // An unusable value under the key must not block recording: the new save comes back alone.
    defaults.set(Shared::externalSaveKey, QStringLiteral("text"));
    Shared::extensionDidSave(defaults, saveOf(QStringLiteral("inserted"), {}), objectUri);
    const auto replaced = Shared::getExtensionSaves(defaults);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->size(), 1);

    // A member that is not text makes the stored list unreadable. The second call shows that
    // nothing turns up later either.
    defaults.set(Shared::externalSaveKey, QByteArray(R"([{"data":{"inserted":[5]}}])"));
    EXPECT_FALSE(Shared::getExtensionSaves(defaults));
    EXPECT_FALSE(Shared::getExtensionSaves(defaults));

    Shared::extensionDidSave(defaults, saveOf(QStringLiteral("inserted"), {}), objectUri);
    // Discards the save recorded just above without reading it.
    Shared::clearExtensionSaves(defaults);
    EXPECT_FALSE(Shared::getExtensionSaves(defaults));
}

TEST_F(SharedDefaultsTest, ARecordCutShortLosesOnlyItselfAndEarlierListsAreKept)
{
    // Saves recorded by an earlier version, as one list under the key, still reach the app.
    defaults.set(Shared::externalSaveKey, QByteArray(R"([{"data":{"inserted":["x-object://store/Recipe/p1"]}}])"));
    Shared::extensionDidSave(defaults, saveOf(QStringLiteral("updated"), {uri("x-object://store/Recipe/p2")}),
                             objectUri);
    // A writer killed in the middle of its record.
    const auto records = QDir(folder.path()).entryInfoList({QStringLiteral("*.records")}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    QFile file(records.front().filePath());
    // Append keeps the whole record already in the file, so that only the fragment is damaged.
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The fragment has neither its closing brackets nor a newline, so the next record must be
    // written so that it does not run into it.
    file.write(R"({"data":{"inserted":["x-obj)");
    file.close();
    Shared::extensionDidSave(defaults, saveOf(QStringLiteral("deleted"), {uri("x-object://store/Recipe/p3")}),
                             objectUri);

    const auto saves = Shared::getExtensionSaves(defaults);
    ASSERT_TRUE(saves);
    // The three are the older list followed by the two whole records, in the order they were
    // saved; the fragment adds no entry.
    ASSERT_EQ(saves->size(), 3);
    EXPECT_EQ(saves->at(0).value(QStringLiteral("inserted")), QList<QUrl>{uri("x-object://store/Recipe/p1")});
    EXPECT_EQ(saves->at(1).value(QStringLiteral("updated")), QList<QUrl>{uri("x-object://store/Recipe/p2")});
    EXPECT_EQ(saves->at(2).value(QStringLiteral("deleted")), QList<QUrl>{uri("x-object://store/Recipe/p3")});
    EXPECT_FALSE(Shared::getExtensionSaves(defaults));
}

TEST_F(SharedDefaultsTest, ConcurrentWritersFromTwoProcessesLoseNoSave)
{
    constexpr int perWriter = 15;
    auto writer = [this](const QString& name) {
        // Each thread opens its own object on the file, as a separate process would, so no lock
        // held inside a shared object can protect the writes.
        platform::Defaults own(path);
        for (int i = 0; i < perWriter; ++i)
            Shared::extensionDidSave(own, saveOf(name, {uri("x-object://store/Recipe/p1")}), objectUri);
    };
    std::thread extension(writer, QStringLiteral("inserted"));
    std::thread another(writer, QStringLiteral("updated"));
    extension.join();
    another.join();
    const auto saves = Shared::getExtensionSaves(defaults);
    ASSERT_TRUE(saves);
    // With 15 saves from each writer there must be 30. Reading a list, adding to it and writing it
    // back without coordination would lose some of them.
    EXPECT_EQ(saves->size(), 2 * perWriter);
}

TEST_F(SharedDefaultsTest, BooleansReadTheDefaultOnlyWhenNothingIsStored)
{
    EXPECT_TRUE(Shared::boolForKey(defaults, QStringLiteral("flag"), true));
    defaults.set(QStringLiteral("flag"), false);
    EXPECT_FALSE(Shared::boolForKey(defaults, QStringLiteral("flag"), true));
    // In text, leading spaces, a sign and zeros are skipped, so "-007" is true for its 7 while
    // "000" is false. Numbers are true unless zero, and bytes are false even when they hold "1".
    const std::pair<QVariant, bool> readings[] = {
        {QStringLiteral("YES"), true},
        {QStringLiteral("  true"), true},
        {QStringLiteral("-007"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("000"), false},
        {2, true},
        {0.0, false},
        {QByteArray("1"), false},
    };
    for (const auto& [value, expected] : readings) {
        defaults.set(QStringLiteral("flag"), value);
        // The opposite of the expected result is passed as the default, so falling back to it
        // would fail the test.
        EXPECT_EQ(Shared::boolForKey(defaults, QStringLiteral("flag"), !expected), expected)
            << value.toString().toStdString();
    }
    // Leading spaces are skipped and reading stops at the first character that is no digit, giving
    // 42. A fraction is cut off and not rounded, so 7.9 gives 7.
    EXPECT_EQ(Shared::integerValue(QStringLiteral(" 42abc")), 42);
    EXPECT_EQ(Shared::integerValue(7.9), 7);
    EXPECT_EQ(Shared::stringValue(12), QStringLiteral("12"));
    // A list has no text form, so the result is absent and not empty.
    EXPECT_FALSE(Shared::stringValue(QVariantList{}));
}

TEST(SharedDefaultsDeathTest, AnUnopenableSuiteEndsTheProgramNamingTheFolder)
{
    // This style starts the test program afresh for the child process and does not just fork it,
    // which matters in a program that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set inside the statement, so it changes only the child. Nothing can be
    // created below /dev/null because it is not a folder, which makes opening the suite fail.
    EXPECT_EXIT(
        {
            qputenv("XDG_CONFIG_HOME", "/dev/null/nowhere");
            Shared::nimo();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "cannot be opened in /dev/null/nowhere");
}

// Recipe files handed to the program when it starts, as a file manager or the command line
// hands them: one that cannot be read is told by the name the user gave it, never by the copy
// the program reads it from.
#include "app/shell/SceneDelegate.h"
#include "tests/app/shell/program/ProgramFixture.h"
#include "tests/support/TempFolder.h"

#include <QFile>

using namespace nimo;

namespace {

class OpenedFilesFlow : public test::ProgramFixture {
protected:
    // ProgramFixture's start, with files as the start's arguments.
    void SetUp() override
    {
        platform::Animator::setAnimationsEnabled(false);
        alerts = &test::RecordingAlerts::install();
        test::forgetWindowState();
        Content::reset();
        installFeatures();
    }

    // Every alert shown so far, title and message.
    QString told() const
    {
        QString all;
        for (const auto& each : alerts->shown)
            all += each.alertSpec.title + QLatin1Char('\n') + each.alertSpec.message + QLatin1Char('\n');
        return all;
    }

    QString file(const QString& name, const QByteArray& bytes) const
    {
        QFile made(folder.file(name));
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        made.write(bytes);
        return made.fileName();
    }

    test::TempFolder folder;
};

TEST_F(OpenedFilesFlow, aFileThatCannotBeReadIsToldByItsOwnName)
{
    const QStringList files = {
        file(QStringLiteral("Soup.nimorecipes"), "not an archive"),
        file(QStringLiteral("Stew.nimorecipes"), QByteArray("PK\x03\x04", 4) + "a damaged archive"),
        file(QStringLiteral("Pie.nimorecipe"), "{\"title\": "),
    };
    program = std::make_unique<Program>();
    ASSERT_EQ(program->start(files), Program::Start::running);
    ASSERT_TRUE(test::waitFor([&] {
        for (const auto& each : alerts->shown)
            if (each.alertSpec.message.contains(QStringLiteral("Pie.nimorecipe")))
                return true;
        return false;
    })) << "no file was told about";
    for (const char* name : {"Soup.nimorecipes", "Stew.nimorecipes", "Pie.nimorecipe"})
        EXPECT_TRUE(told().contains(QString::fromLatin1(name))) << name << " is not named in:\n"
                                                                << told().toStdString();
    EXPECT_FALSE(told().contains(SceneDelegate::openedFilesFolder())) << "a copy's path is shown:\n"
                                                                      << told().toStdString();
}

// Two files that cannot be read, handed at once to the program already running by a second
// start: one message tells of both, each named once.
TEST_F(OpenedFilesFlow, twoFilesThatCannotBeReadAreEachToldOnceByTheRunningProgram)
{
    program = std::make_unique<Program>();
    ASSERT_EQ(program->start({}), Program::Start::running);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window()));
    const QStringList names = {QStringLiteral("Soup.nimorecipe"), QStringLiteral("Stew.nimorecipes")};
    const QStringList files = {file(names[0], "{\"title\": "), file(names[1], "not an archive")};
    ASSERT_TRUE(test::secondStart(runtime, files));
    ASSERT_TRUE(test::waitFor([&] {
        for (const auto& each : alerts->shown)
            if (each.alertSpec.message.contains(names[0]) || each.alertSpec.message.contains(names[1]))
                return true;
        return false;
    })) << "no file was told about";
    for (const QString& name : names)
        EXPECT_EQ(told().count(name), 1) << name.toStdString() << " in:\n" << told().toStdString();
}

} // namespace

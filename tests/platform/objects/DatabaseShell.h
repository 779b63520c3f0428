#pragma once

// The database engine's own shell on a store's file while the store saves, as a user's script,
// backup or look into the file runs it: what it reads, backs up and writes must not harm the
// store, nor the store what it wrote.
#include "TestModel.h"

#include "tests/support/TempFolder.h"

#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace objects_test {

struct ShellRun {
    bool ok = false;
    QString output;
    QString error;
};

inline ShellRun shell(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {false, {}, QStringLiteral("did not end")};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// Runs the shell on the store at the path, over and over, while this process saves 150 recipes
// into it: counts, read-only counts, backups and inserts into a table of the shell's own. Where
// the store shares its file, the shell may be kept out while the store holds the file ("locked")
// and its writes land otherwise; where the store holds the file for itself, the shell is kept out
// every time. Either way the shell never finds the file damaged, every backup it made is sound,
// every save the store reported is there once it is opened again, and so is every row the shell
// reported written.
inline void shellBesideSavingStore(const QString& path, bool shared)
{
    constexpr int kSaves = 150;
    nimo::test::TempFolder backups;
    QStringList saved;
    int written = 0;
    {
        auto container = openContainer(path);
        if (shared) {
            ASSERT_TRUE(shell({path, QStringLiteral("CREATE TABLE Shell(n)")}).ok);
        }
        auto context = container->newBackgroundContext();
        std::atomic<bool> saving = true;
        std::thread saver([&] {
            for (int n = 0; n < kSaves; ++n) {
                const QString title = QStringLiteral("Saved %1").arg(n);
                if (const auto error = insertTitle(*context, title))
                    ADD_FAILURE() << "save " << n << ": " << error->message.toStdString();
                else
                    saved << title;
            }
            saving = false;
        });
        const auto keptOut = [](const ShellRun& run) {
            return run.error.contains(QStringLiteral("locked")) || run.error.contains(QStringLiteral("busy"));
        };
        for (int i = 0; saving || i < 8; ++i) {
            ShellRun run;
            switch (i % 4) {
            case 0:
                run = shell({path, QStringLiteral("SELECT count(*) FROM Z_Recipe")});
                break;
            case 1:
                run = shell({QStringLiteral("-readonly"), path, QStringLiteral("SELECT count(*) FROM Z_Recipe")});
                break;
            case 2: {
                const QString copy = backups.file(QStringLiteral("backup-%1.sqlite").arg(i));
                run = shell({path, QStringLiteral(".backup '%1'").arg(copy)});
                if (run.ok) {
                    const ShellRun checked = shell({copy, QStringLiteral("PRAGMA integrity_check")});
                    EXPECT_EQ(checked.output, QStringLiteral("ok"))
                        << "backup " << i << ": " << checked.error.toStdString();
                }
                break;
            }
            case 3: {
                // A script that waits for the file as a careful one does, and one that does not.
                QStringList arguments{path, QStringLiteral("INSERT INTO Shell VALUES(%1)").arg(written)};
                if (i % 8 == 3)
                    arguments = QStringList{QStringLiteral("-cmd"), QStringLiteral(".timeout 2000")} + arguments;
                run = shell(arguments);
                written += run.ok;
                break;
            }
            }
            const bool allowed = shared ? run.ok || keptOut(run) : !run.ok && keptOut(run);
            EXPECT_TRUE(allowed) << "run " << i << ": " << run.error.toStdString();
        }
        saver.join();
    }
    std::optional<platform::StoreError> error;
    auto reopened = openContainer(path, makeModel(), &error);
    ASSERT_FALSE(error) << error->message.toStdString();
    const QStringList found = titles(*reopened->viewContext());
    for (const QString& title : std::as_const(saved))
        EXPECT_TRUE(found.contains(title)) << title.toStdString() << " was reported saved and is gone";
    reopened.reset();
    if (shared) {
        const ShellRun rows = shell({path, QStringLiteral("SELECT count(*) FROM Shell")});
        EXPECT_EQ(rows.output, QString::number(written)) << rows.error.toStdString();
        EXPECT_GT(written, 0) << "the shell's writes were all kept out";
    }
    EXPECT_EQ(shell({path, QStringLiteral("PRAGMA integrity_check")}).output, QStringLiteral("ok"));
}

} // namespace objects_test

#pragma once

#include "app/files/TemporaryFolder.h"
#include "app/store/RecipeObject.h"
#include "framework/model/RecipeJSON.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ZipFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <unzip.h>

namespace nimo::test {

// Stores in an empty app group, plus makers of recipe files and archives.
class FilesFixture : public StoreFixture {
protected:
    // Temporary files go to a folder of the test's own, so that what is left can be seen.
    void SetUp() override
    {
        StoreFixture::SetUp();
        savedTemp_ = qgetenv("TMPDIR");
        QDir().mkpath(files.file(QStringLiteral("tmp")));
        qputenv("TMPDIR", files.file(QStringLiteral("tmp")).toUtf8());
    }

    void TearDown() override
    {
        StoreFixture::TearDown();
        if (savedTemp_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp_);
    }

    // Runs the stores' queues and the main queue until done() holds.
    bool drain(const std::function<bool()>& done)
    {
        for (int round = 0; round < 400 && !done(); ++round)
            settle();
        return done();
    }

    // Empty stores in place of the current ones, as on another machine.
    void replaceStores()
    {
        settle();
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        driver->runPending();
        if (const auto container = AppGroupPaths::containerURL())
            QDir(*container).removeRecursively();
    }

    // Recipes made straight in the library's active store, in one save that the view context
    // has merged on return.
    template<class Fill> void makeLibrary(int count, Fill fill)
    {
        auto& store = Store::shared();
        const auto active = store.activePersistentStore();
        auto context = store.backgroundContext();
        context->performAndWait([&] {
            for (int i = 0; i < count; ++i) {
                auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
                context->assign(recipe, active);
                recipe->setString(QStringLiteral("id"), QStringLiteral("library-%1").arg(i));
                recipe->setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000 + i));
                fill(i, *recipe, *context, active);
            }
            ASSERT_TRUE(Store::saveContext(*context).ok());
        });
        settle();
    }

    // Every entry name of a ZIP, in archive order.
    static QStringList entryNames(const QString& path);

    QByteArray savedTemp_;
    // A recipe file's record with every field set.
    static pantry::Recipe::JSON record(const QString& id, const QString& title = QStringLiteral("Soup"))
    {
        pantry::Recipe::JSON json;
        json.setId(id);
        json.setTitle(title);
        json.setLink(QStringLiteral("https://www.example.com/soup"));
        json.setIngredients(QStringLiteral("1 onion\n2 l water"));
        json.setInstructions(QStringLiteral("Chop.\nCook."));
        json.setCategories({QStringLiteral("Dinner"), QStringLiteral("Quick")});
        json.setImages({encodedPicture(30, 20, "png").toBase64()});
        json.setFavorite(true);
        json.setWantToCook(true);
        return json;
    }

    static QString write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QString zip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries, bool deflate = true)
    {
        return test::zip(path, entries, deflate);
    }

    static QStringList unarchivedFolders()
    {
        return QDir(TemporaryFolder::temporaryPath() + QStringLiteral("/unarchived"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Every file below a folder, by relative path.
    static QStringList filesBelow(const QString& folder)
    {
        QStringList found;
        QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext())
            found << QDir(folder).relativeFilePath(walk.next());
        found.sort();
        return found;
    }

    TempFolder files;
};

inline QStringList FilesFixture::entryNames(const QString& path)
{
    QStringList names;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        names << QString::fromUtf8(name);
    }
    unzClose(zip);
    return names;
}

} // namespace nimo::test

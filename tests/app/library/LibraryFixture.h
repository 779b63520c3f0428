/*
 * Gives a library test a TMPDIR of its own and a short way to insert recipes. SetUp points TMPDIR
 * at a folder named after the process, so files that the tested code puts there can be listed with
 * leftovers(); TearDown removes the folder and restores the variable. make() only inserts into the
 * view context, and a test calls saveAll() when the recipes must reach the store.
 */
#pragma once

#include "app/store/RecipeObject.h"
#include "platform/objects/Context.h"
#include "tests/app/store/store/StoreFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>

namespace nimo::test {

// A library in fresh stores, filled in the view context, with temporary files in a folder of
// the test's own.
class LibraryFixture : public StoreFixture {
protected:
    struct Made {
        QString title;
        QStringList categories;
        bool favorite = false;
        bool wantToCook = false;
        QString ingredients;
        QString link;
        int day = 0; // days after a fixed date; later is newer
    };

    void SetUp() override
    {
        StoreFixture::SetUp();
        savedTemp_ = qgetenv("TMPDIR");
        temp_ = QDir::temp().filePath(QStringLiteral("library-test-%1").arg(QCoreApplication::applicationPid()));
        // An earlier process with the same id may have left its folder behind, and those files
        // would count as leftovers.
        QDir(temp_).removeRecursively();
        QDir().mkpath(temp_);
        qputenv("TMPDIR", temp_.toUtf8());
    }

    void TearDown() override
    {
        StoreFixture::TearDown();
        QDir(temp_).removeRecursively();
        // An unset and an empty TMPDIR both read back as an empty array, so either is restored as
        // unset.
        if (savedTemp_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp_);
    }

    std::shared_ptr<RecipeObject> make(const Made& made)
    {
        auto context = view();
        auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        context->assign(recipe, Store::shared().activePersistentStore());
        // The id follows from the title: "Egg" is found later as "id-Egg", and two recipes of one
        // title share an id.
        recipe->setString(QStringLiteral("id"), QStringLiteral("id-") + made.title);
        recipe->setString(QStringLiteral("title"), made.title);
        if (!made.ingredients.isEmpty())
            recipe->setString(QStringLiteral("ingredients"), made.ingredients);
        if (!made.link.isEmpty())
            recipe->setString(QStringLiteral("link"), made.link);
        // Day 2 gives 1700000000 + 2 * 86400 = 1700172800.
        recipe->setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000 + made.day * 86400));
        recipe->setFavorite(made.favorite);
        recipe->setWantToCook(made.wantToCook);
        recipe->setCategories(made.categories);
        return recipe;
    }

    void saveAll()
    {
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
        settle();
    }

    // Files left in the temporary folder, recursively.
    QStringList leftovers() const
    {
        QStringList found;
        QDirIterator it(temp_, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

    QString temp_;
    QByteArray savedTemp_;
};

} // namespace nimo::test

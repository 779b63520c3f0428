// Favourites and want-to-cook recipes of opened files stay so: chosen in the program's picker,
// imported from the review, they are marked in the library and listed under Favorites and
// Want to Cook, in the wide and the narrow window.
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/shell/Localized.h"
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "framework/model/RecipeJSON.h"
#include "framework/ui/Button.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/FilePickers.h"
#include "tests/support/ShownAlert.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZipFiles.h"

#include <QFileDialog>

using namespace nimo;

namespace {

class ImportedMarksFlow : public test::WholeProgram {
protected:
    static QByteArray record(const QString& title, bool favorite, bool wantToCook)
    {
        pantry::Recipe::JSON json;
        json.setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        json.setTitle(title);
        json.setIngredients(QStringLiteral("1 onion"));
        json.setFavorite(favorite);
        json.setWantToCook(wantToCook);
        return json.encode().value();
    }

    // A single-recipe file and a collection, marked as a library exports them; the titles
    // carry the round's name so that each round's recipes are told apart.
    QStringList markedFiles(const QString& round)
    {
        QFile single(files.file(round + QStringLiteral(" Pie.nimorecipe")));
        EXPECT_TRUE(single.open(QIODevice::WriteOnly));
        single.write(record(round + QStringLiteral(" Pie"), true, false));
        single.close();
        const QString collection =
            test::zip(files.file(round + QStringLiteral(" Menu.nimorecipes")),
                      {{"0-Soup.nimorecipe", record(round + QStringLiteral(" Soup"), false, true)},
                       {"1-Bread.nimorecipe", record(round + QStringLiteral(" Bread"), true, true)},
                       {"2-Tea.nimorecipe", record(round + QStringLiteral(" Tea"), false, false)}});
        return {single.fileName(), collection};
    }

    // The titles the Recipes section lists under the sidebar entry, chosen with a click.
    QStringList listedUnder(const QString& entryId, const QString& entry)
    {
        Content::setCurrent(recipes());
        settle();
        ItemList* rows = sidebarRows();
        QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {}, rowCentre(rows, entry));
        settle();
        QStringList titles;
        EXPECT_TRUE(test::waitFor([&] {
            titles.clear();
            if (!recipes().selectedItem() || recipes().selectedItem()->id != entryId)
                return false;
            for (const auto& object : recipes().list()->objects())
                titles << object->title().value_or(QString());
            titles.sort();
            return !titles.isEmpty();
        })) << "no list of " << entry.toStdString();
        if (SheetBar* bar = root()->compactController() ? root()->compactController()->sheetBar() : nullptr) {
            key(Qt::Key_Escape);
            EXPECT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
        }
        return titles;
    }

    test::TempFolder files;
};

TEST_F(ImportedMarksFlow, MarkedRecipesOfOpenedFilesAreListedAsMarked)
{
    for (const auto& [round, width] : {std::pair{"Wide", wide}, std::pair{"Narrow", narrow}}) {
        SCOPED_TRACE(round);
        resize(width, 800);
        const QString name = QString::fromLatin1(round);
        ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral("menu.File")),
                                      localized::withEllipsis(QStringLiteral("recipes.Import"))));
        auto* picker = shownWindow<QFileDialog>();
        ASSERT_TRUE(picker) << "no file picker came up";
        test::chooseFiles(picker, markedFiles(name));
        ASSERT_TRUE(test::waitFor([] { return Importer::currentReview() && Importer::currentReview()->isVisible(); },
                                  60000))
            << "no review of the chosen files";
        DocumentRecipesViewController* review = Importer::currentReview();
        ASSERT_TRUE(test::waitFor([&] { return review->rows().size() == 4u; }));
        QTest::mouseClick(review->importButton(), Qt::LeftButton);
        const auto told = test::shownAlert(window);
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->texts.contains(QStringLiteral("Imported 4 recipes."))) << told->texts.join(u'|').toStdString();
        told->box->accept();
        settle();

        QHash<QString, std::pair<bool, bool>> marks;
        for (const auto& recipe :
             Store::shared().viewContext()->fetch<RecipeObject>(RecipeObject::fetchRequest()).objects)
            if (recipe->title().value_or(QString()).startsWith(name))
                marks.insert(*recipe->title(), {recipe->favorite(), recipe->wantToCook()});
        const QHash<QString, std::pair<bool, bool>> expected = {{name + QStringLiteral(" Pie"), {true, false}},
                                                                {name + QStringLiteral(" Soup"), {false, true}},
                                                                {name + QStringLiteral(" Bread"), {true, true}},
                                                                {name + QStringLiteral(" Tea"), {false, false}}};
        EXPECT_EQ(marks, expected);

        QStringList favourites = listedUnder(Content::EntryId::favorites, localized::text(QStringLiteral("recipes.Favorites")));
        QStringList wanted = listedUnder(Content::EntryId::wantToCook, localized::text(QStringLiteral("recipes.WantToCook")));
        EXPECT_TRUE(favourites.contains(name + QStringLiteral(" Pie")) && favourites.contains(name + QStringLiteral(" Bread")))
            << favourites.join(u'|').toStdString();
        EXPECT_FALSE(favourites.contains(name + QStringLiteral(" Soup")) || favourites.contains(name + QStringLiteral(" Tea")));
        EXPECT_TRUE(wanted.contains(name + QStringLiteral(" Soup")) && wanted.contains(name + QStringLiteral(" Bread")))
            << wanted.join(u'|').toStdString();
        EXPECT_FALSE(wanted.contains(name + QStringLiteral(" Pie")) || wanted.contains(name + QStringLiteral(" Tea")));
    }
}

} // namespace

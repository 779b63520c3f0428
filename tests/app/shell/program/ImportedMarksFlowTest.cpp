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
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using namespace nimo;

namespace {

// Each round writes marked recipes with record and markedFiles, imports them through the picker
// and the review, and then checks the marks twice: in the store's recipe objects and in what the
// list shows under a sidebar entry. The round's name ties these steps together. Every title begins
// with it, and both checks pass over recipes that don't, so the library needn't be empty.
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
    // begin with the round's name.
    QStringList markedFiles(const QString& round)
    {
        // The four recipes cover each combination of the two marks: Pie is only a favourite, Soup
        // only wanted, Bread both and Tea neither. The file is closed by hand because the picker
        // reads it while the test is still running.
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

    // The round's titles that the Recipes section lists under the sidebar entry, chosen with
    // a click, once they are the expected ones (or the wait gives up), joined by "|".
    std::string listedUnder(const QString& entryId, const QString& entry, const QString& round,
                            const QStringList& expected)
    {
        // The sidebar entries belong to the section that is current, so Recipes is chosen first
        // and given time to settle before a row is looked up.
        Content::setCurrent(recipes());
        settle();
        ItemList* rows = sidebarRows();
        QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {}, rowCentre(rows, entry));
        settle();
        QStringList titles;
        test::waitFor([&] {
            titles.clear();
            // Until the clicked entry is the selected one, the list may still show the recipes of
            // the entry before it, and those mustn't be taken for the result.
            if (!recipes().selectedItem() || recipes().selectedItem()->id != entryId)
                return false;
            for (const auto& object : recipes().list()->objects())
                if (const QString title = object->title().value_or(QString()); title.startsWith(round))
                    titles << title;
            // Sorted, so the list's own order doesn't matter; the expected titles must come in
            // sorted order too. The wait's result isn't used, because the returned text shows what
            // was listed if it gives up.
            titles.sort();
            return titles == expected;
        });
        // In the narrow window the entries sit on the sheet, which is still up after the click. It
        // is put away, and its translation must be back to 0, before the next step uses the
        // window.
        if (SheetBar* bar = root()->compactController() ? root()->compactController()->sheetBar() : nullptr) {
            key(Qt::Key_Escape);
            EXPECT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
        }
        return titles.join(u'|').toStdString();
    }

    test::TempFolder files;
};

TEST_F(ImportedMarksFlow, MarkedRecipesOfOpenedFilesAreListedAsMarked)
{
    for (const auto& [round, width] : {std::pair{"Wide", wide}, std::pair{"Narrow", narrow}}) {
        SCOPED_TRACE(round);
        resize(width, 800);
        // Told apart from the recipes of other rounds and runs on the same library.
        const QString name = QString::fromLatin1(round) + QUuid::createUuid().toString(QUuid::Id128).left(6);
        ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral("menu.File")),
                                      localized::withEllipsis(QStringLiteral("recipes.Import"))));
        auto* picker = shownWindow<QFileDialog>();
        ASSERT_TRUE(picker) << "no file picker came up";
        test::chooseFiles(picker, markedFiles(name));
        ASSERT_TRUE(test::waitFor([] { return Importer::currentReview() && Importer::currentReview()->isVisible(); },
                                  60000))
            << "no review of the chosen files";
        DocumentRecipesViewController* review = Importer::currentReview();
        // One recipe from the single file and three from the collection; the import must not start
        // before all of them are in the review.
        ASSERT_TRUE(test::waitFor([&] { return review->rows().size() == 4u; }));
        QTest::mouseClick(review->importButton(), Qt::LeftButton);
        const auto told = test::shownAlert(window);
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->texts.contains(QStringLiteral("Imported 4 recipes."))) << told->texts.join(u'|').toStdString();
        // Closing may delete the box, so it is held by a pointer that then turns null. The wait
        // takes either that or a hidden box as closed.
        QPointer<QMessageBox> box = told->box;
        QTest::mouseClick(box->findChildren<QPushButton*>().value(0), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !box || !box->isVisible(); }));

        // The library holds each recipe with the marks its file gave it.
        const QHash<QString, std::pair<bool, bool>> expected = {{name + QStringLiteral(" Pie"), {true, false}},
                                                                {name + QStringLiteral(" Soup"), {false, true}},
                                                                {name + QStringLiteral(" Bread"), {true, true}},
                                                                {name + QStringLiteral(" Tea"), {false, false}}};
        QHash<QString, std::pair<bool, bool>> marks;
        // The marks are gathered afresh on each try, so values read too early don't linger. The
        // comparison after the wait prints both sides if they never agree.
        test::waitFor([&] {
            marks.clear();
            for (const auto& recipe :
                 Store::shared().viewContext()->fetch<RecipeObject>(RecipeObject::fetchRequest()).objects)
                if (recipe->title().value_or(QString()).startsWith(name))
                    marks.insert(*recipe->title(), {recipe->favorite(), recipe->wantToCook()});
            return marks == expected;
        });
        EXPECT_EQ(marks, expected);

        // The names are taken by value, so the prefix goes onto a copy: "Pie" becomes the round's
        // name, a space and "Pie".
        const auto titles = [&](QStringList names) {
            for (QString& each : names)
                each.prepend(name + u' ');
            return names;
        };
        // Bread must appear in both lists, Pie and Soup in one each and Tea in neither. The names
        // are written in alphabetical order, as listedUnder sorts what it finds.
        const QStringList favourites = titles({"Bread", "Pie"});
        EXPECT_EQ(listedUnder(Content::EntryId::favorites, localized::text(QStringLiteral("recipes.Favorites")), name,
                              favourites),
                  favourites.join(u'|').toStdString());
        const QStringList wanted = titles({"Bread", "Soup"});
        EXPECT_EQ(listedUnder(Content::EntryId::wantToCook, localized::text(QStringLiteral("recipes.WantToCook")), name,
                              wanted),
                  wanted.join(u'|').toStdString());
    }
}

} // namespace

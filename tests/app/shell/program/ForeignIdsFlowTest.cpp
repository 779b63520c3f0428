// Recipes from other programs' files keep the ids those files gave them when the share program
// first runs beside the program: the meals planned with them before and after it, and a link to
// one of them, open their recipes after a restart, in the wide and the narrow window. Before,
// the share program's first run gave them new ids, the running program was not told, and after
// a restart the plan said "This recipe was not found in your collection.".
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/shell/Localized.h"
#include "framework/model/RecipeJSON.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Button.h"
#include "platform/defaults/Defaults.h"
#include "tests/app/shell/program/PlanProgram.h"
#include "tests/support/FilePickers.h"
#include "tests/support/PeaSoupPage.h"
#include "tests/support/ShownAlert.h"
#include "tests/support/ZipFiles.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

using namespace nimo;

namespace {

class ForeignIdsFlow : public test::PlanProgram {
protected:
    void TearDown() override
    {
        for (const auto& title : titles)
            if (const auto recipe = RecipeObject::findTitle(title))
                Store::shared().viewContext()->delete_(recipe);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        PlanProgram::TearDown();
    }

    // A collection written by another recipe program: its ids are its own row numbers.
    QString foreignCollection()
    {
        QList<std::pair<QString, QByteArray>> entries;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            pantry::Recipe::JSON json;
            json.setId(ids[i]);
            json.setTitle(titles[i]);
            json.setIngredients(QStringLiteral("1 onion"));
            entries.append({QStringLiteral("%1.nimorecipe").arg(i), json.encode().value()});
        }
        return test::zip(files.file(QStringLiteral("From another program.nimorecipes")), entries);
    }

    void importFromMenu(const QString& path)
    {
        ASSERT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral("menu.File")),
                                      localized::withEllipsis(QStringLiteral("recipes.Import"))));
        auto* picker = shownWindow<QFileDialog>();
        ASSERT_TRUE(picker) << "no file picker came up";
        test::chooseFiles(picker, {path});
        ASSERT_TRUE(test::waitFor([] { return Importer::currentReview() && Importer::currentReview()->isVisible(); },
                                  60000))
            << "no review of the chosen file";
        DocumentRecipesViewController* review = Importer::currentReview();
        ASSERT_TRUE(test::waitFor([&] { return review->rows().size() == size_t(titles.size()); }));
        QTest::mouseClick(review->importButton(), Qt::LeftButton);
        const auto told = test::shownAlert(window);
        ASSERT_TRUE(told);
        QPointer<QMessageBox> box = told->box;
        QTest::mouseClick(box->findChildren<QPushButton*>().value(0), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !box || !box->isVisible(); }));
        ASSERT_TRUE(test::waitFor([&] {
            return std::all_of(titles.begin(), titles.end(), [](const QString& title) { return RecipeObject::findTitle(title); });
        }));
    }

    // The share program adds a saved page, as the desktop starts it, while the program runs.
    void addPageWithDishview()
    {
        // Its first run on this desktop, so that its one-time work on the ids runs too.
        platform::Defaults::suite(QStringLiteral("dishview.standard"))->remove(QStringLiteral("id-1.0"));
        QFile page(files.file(QStringLiteral("soup.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(test::peaSoupPage());
        page.close();
        QProcess dishview;
        dishview.start(QStringLiteral(DISHVIEW_PROGRAM), {QStringLiteral("--add"), page.fileName()});
        ASSERT_TRUE(test::waitFor([&] { return dishview.state() == QProcess::NotRunning; }, 90000));
        ASSERT_EQ(dishview.exitCode(), 0) << dishview.readAllStandardError().toStdString();
    }

    void planMeal(const QString& title, int day, int hour)
    {
        const auto recipe = RecipeObject::findTitle(title);
        ASSERT_TRUE(recipe);
        const auto planned = pantry::Planning::shared().events().size();
        pantry::Planning::shared().create(*recipe, today().addDays(day).addSecs(3600 * hour));
        ASSERT_TRUE(test::waitFor([&] { return pantry::Planning::shared().events().size() == planned + 1; }));
    }

    // Clicks the planned meal's row and gives the title of the recipe that opens, or the text
    // shown in its place.
    std::string openMeal(const QString& title)
    {
        showPlan();
        QModelIndex index;
        test::waitFor([&] {
            for (const PlanEntry& entry : plan()->snapshot().itemIdentifiers())
                if (entry->event && entry->event->title == title)
                    index = plan()->modelIndex(entry);
            return index.isValid();
        });
        if (!index.isValid())
            return "no meal row";
        plan()->collectionView()->scrollTo(index);
        clickIndex(plan()->collectionView(), index);
        QString shown = QStringLiteral("no meal shown");
        test::waitFor([&] {
            PlannedRecipeScreen* screen = meal();
            if (!screen || !screen->isVisible())
                return false;
            shown = screen->recipe() ? screen->recipe()->title().value_or(QString())
                                     : screen->descriptionView()->string();
            return shown == title;
        });
        return shown.toStdString();
    }

    const QString run = QUuid::createUuid().toString(QUuid::Id128).left(6);
    const QStringList titles = {QStringLiteral("Barley soup ") + run, QStringLiteral("Rye bread ") + run,
                                QStringLiteral("Mint tea ") + run};
    const QStringList ids = {QStringLiteral("17-") + run, QStringLiteral("18-") + run, QStringLiteral("19-") + run};
    test::TempFolder files;
};

TEST_F(ForeignIdsFlow, MealsAndLinksOfImportedRecipesStillOpenThemAfterTheShareProgramsFirstRun)
{
    resize(wide, 800);
    importFromMenu(foreignCollection());
    ASSERT_FALSE(HasFatalFailure());
    planMeal(titles[0], 0, 19);
    planMeal(titles[1], 1, 8);
    addPageWithDishview();
    ASSERT_FALSE(HasFatalFailure());
    // Planned after it, with the recipe as the running program holds it.
    planMeal(titles[2], 1, 12);

    restartProgram();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto recipe = RecipeObject::find(ids[i]);
        EXPECT_TRUE(recipe && recipe->title() == titles[i]) << "nothing under the id " << ids[i].toStdString();
    }
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        for (const QString& title : titles)
            EXPECT_EQ(openMeal(title), title.toStdString());
    }

    // A link to one of them, handed over by another start as a desktop's link does.
    ASSERT_TRUE(test::secondStart(runtime, {pantry::URL::url(ids[1])->toString()}));
    EXPECT_TRUE(test::waitFor([&] { return showsRecipe(RecipeObject::find(ids[1])); }));
}

} // namespace

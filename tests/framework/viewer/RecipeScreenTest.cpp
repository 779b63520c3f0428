/*
 * Drives a complete recipe screen through viewing, scaling, editing, saving, deleting and tabs.
 * The fixture installs its own store, recipe lookup and alert presenter in the application's
 * shared places, builds the screen on top of them and takes everything down in reverse. Tests hand
 * a recipe to setRecipe(), whose second argument says whether a running edit may be cancelled,
 * open the editor with add() and leave it with save() or cancel(). Results are read from the
 * views, from the files in a temporary folder and from the recorded alerts.
 */
#include "framework/ingredients/UnitConverter.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/model/Settings.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/KeyboardBar.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Localized.h"
#include "framework/viewer/RecipeViewController.h"
#include "framework/viewer/ScaleEntry.h"
#include "platform/ui/AlertPresenter.h"
#include "tests/support/FakeStores.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QTest>
#include <gtest/gtest.h>

using namespace pantry;
using nimo::test::FakeStore;

namespace {

// A store that keeps each saved recipe as a JSON file in a folder; saving fails once the
// folder is gone.
class FolderSaving : public RecipeSaving {
public:
    explicit FolderSaving(QString folder) : folder_(std::move(folder)) { }

    // The handler runs before save() returns, so tests can look at the outcome right away. The
    // result is true even when writing fails, because the failure is reported through the
    // handler's message.
    bool save(const std::shared_ptr<Recipe>& recipe, SaveHandler handler) override
    {
        const std::optional<QByteArray> json = recipe->jsonData();
        QFile file(folder_ + QLatin1Char('/') + recipe->title().value_or(QStringLiteral("untitled")) +
                   QStringLiteral(".json"));
        // The JSON is checked first, so a recipe that cannot be serialized leaves no empty file
        // behind. A write of fewer bytes than asked for counts as a failure.
        if (!json || !file.open(QIODevice::WriteOnly) || file.write(*json) != json->size()) {
            handler(QStringLiteral("The folder cannot be written."));
            return true;
        }
        // Marked before the handler is called, so the receiver already sees the recipe as stored.
        recipe->setIsExisting(true);
        handler(std::nullopt);
        return true;
    }
    bool delete_(const std::shared_ptr<Recipe>& recipe) override
    {
        // The id is noted before the result is decided, so refused deletions appear in the list as
        // well.
        deleted.append(recipe->id().value_or(QString()));
        return deleteSucceeds;
    }
    bool wantToCook(const Recipe&) const override { return false; }
    void setWantToCook(const std::shared_ptr<Recipe>&, bool) override { }
    bool favorite(const Recipe&) const override { return false; }
    void setFavorite(const std::shared_ptr<Recipe>&, bool) override { }

    QStringList deleted;
    bool deleteSucceeds = true;

private:
    QString folder_;
};

// Answers each alert at once with its cancel button, so no test waits for a user. The list belongs
// to the fixture and must outlive the presenter.
class RecordingAlerts : public platform::AlertPresenter {
public:
    explicit RecordingAlerts(QList<platform::AlertSpec>* shown) : shown_(shown) { }
    void present(const platform::AlertSpec& alert, QWidget*, Answer answer) override
    {
        shown_->append(alert);
        if (answer)
            answer(alert.cancelIndex());
    }

private:
    QList<platform::AlertSpec>* shown_;
};

// Looks recipes up by id for links and tabs. Each call makes a new Recipe around the shared store,
// so two lookups of one id give different objects with the same data, and an unknown id gives
// null.
class Library : public RecipeStoreReadable {
public:
    QMap<QString, std::shared_ptr<FakeStore>> stores;
    std::shared_ptr<Recipe> existingRecipe(const QString& id) override
    {
        const auto store = stores.value(id);
        return store ? std::make_shared<Recipe>(store, true) : nullptr;
    }
};

std::shared_ptr<FakeStore> store(const QString& title, std::optional<QString> id = std::nullopt)
{
    auto source = std::make_shared<FakeStore>();
    source->titleValue = title;
    source->idValue = std::move(id);
    // Read from the source because the parameter has been moved from by now. A recipe with an id
    // counts as persistent, one without as not yet stored.
    source->persistent = source->idValue.has_value();
    // The tests rely on these values: the amounts are scaled and converted, and the yield shows
    // whether the servings follow.
    source->ingredientsValue = QStringLiteral("2 cups flour\n1 egg");
    source->instructionsValue = QStringLiteral("Mix well.");
    source->yieldValue = QStringLiteral("4 servings");
    return source;
}

std::shared_ptr<Recipe> recipe(const QString& title, std::optional<QString> id = std::nullopt)
{
    return std::make_shared<Recipe>(store(title, std::move(id)), true);
}

// What a text looks like on screen: the colour of the page under it (the commonest one) and of
// its strokes (the one farthest from the page in lightness), read off the drawn window.
struct ShownColors {
    QColor page;
    QColor text;
};

ShownColors shownColors(QWidget* view)
{
    // The window is grabbed instead of the view, so a view that paints no background of its own
    // still shows the page behind it.
    const QImage image = view->window()->grab(QRect(view->mapTo(view->window(), QPoint()), view->size())).toImage();
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    ShownColors shown;
    int most = 0;
    // The page colour must be settled before the second loop, which measures every colour against
    // it. Colours with equal counts are resolved by the map's order, since only a greater count
    // replaces the first.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            shown.page = QColor(it.key());
        }
    // The first colour is taken unconditionally, so text is valid for any image with pixels. If
    // there is only one colour, page and text come out equal and the contrast check fails as it
    // should.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (!shown.text.isValid() ||
            qAbs(QColor(it.key()).lightness() - shown.page.lightness()) > qAbs(shown.text.lightness() - shown.page.lightness()))
            shown.text = QColor(it.key());
    return shown;
}

struct SaveCounter : RecipeViewControllerDelegate {
    int saves = 0;
    void recipeDidSave(RecipeViewController_Viewer*) override { ++saves; }
};

class RecipeScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store, the lookup and the presenter are in place before the screen is built, so it
        // cannot reach the real ones.
        saving = std::make_shared<FolderSaving>(folder->path());
        Recipe::setSaving(saving);
        Recipe::setStoreReader(library);
        platform::AlertPresenter::replaceShared(std::make_unique<RecordingAlerts>(&alerts));
        screen = std::make_unique<RecipeViewController>();
        screen->delegate = &counter;
        screen->resize(420, 800);
        screen->show();
        screen->loadViewIfNeeded();
    }
    void TearDown() override
    {
        // The screen goes first, while the objects it may still call are installed. The shared
        // places are then emptied, so nothing of this test reaches the next one.
        screen.reset();
        Recipe::setSaving(nullptr);
        Recipe::setStoreReader(nullptr);
        platform::AlertPresenter::replaceShared(nullptr);
    }
    // Types into a view the way the keyboard does.
    static void type(TextView* view, const QString& text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the test is still
        // marked as failed and runs on.
        ASSERT_TRUE(view->becomeFirstResponder());
        // With the old text selected, the first key replaces it, so the view ends up holding
        // exactly the given text.
        view->selectAll();
        QTest::keyClicks(view, text);
    }
    QStringList savedFiles() const { return QDir(folder->path()).entryList(QDir::Files); }

    // Held by pointer so that a test can delete the folder in the middle of its run and make
    // saving fail.
    std::unique_ptr<nimo::test::TempFolder> folder = std::make_unique<nimo::test::TempFolder>();
    std::shared_ptr<FolderSaving> saving;
    std::shared_ptr<Library> library = std::make_shared<Library>();
    QList<platform::AlertSpec> alerts;
    SaveCounter counter;
    std::unique_ptr<RecipeViewController> screen;
};

} // namespace

TEST_F(RecipeScreen, OpensScalesAndConverts)
{
    screen->setRecipe(recipe(QStringLiteral("Pancakes")), false);
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Pancakes"));
    EXPECT_EQ(screen->ingredientsView()->string(), QStringLiteral("2 cups flour\n1 egg"));
    EXPECT_EQ(screen->infoView()->servings->text(), QStringLiteral("4 servings"));

    screen->infoView()->scale->sliderChanged(8); // factor 2
    EXPECT_EQ(screen->scale(), 2);
    // The factor applies to the amounts and to the yield: 2 cups become 4, and 4 servings become
    // 8.
    EXPECT_TRUE(screen->ingredientsView()->string().startsWith(QStringLiteral("4 cups flour")))
        << screen->ingredientsView()->string().toStdString();
    EXPECT_EQ(screen->infoView()->servings->text(), QStringLiteral("8 servings"));

    // Editing shows and edits the stored text, not the rendered one.
    screen->add();
    EXPECT_EQ(screen->ingredientsView()->string(), QStringLiteral("2 cups flour\n1 egg"));
    EXPECT_EQ(screen->infoView()->servings->text(), QStringLiteral("4 servings"));
    screen->cancel();

    // Scaling is undone first, so what changes next is due to the conversion alone.
    screen->infoView()->scale->sliderChanged(6); // back to 1
    screen->infoView()->scale->setConversion(&Parser::UnitConverter::usMetric());
    EXPECT_EQ(screen->conversion(), &Parser::UnitConverter::usMetric());
    EXPECT_FALSE(screen->ingredientsView()->string().contains(QStringLiteral("cups")));
    // A conversion changes units and not quantities of people, so the yield stays as it was.
    EXPECT_EQ(screen->infoView()->servings->text(), QStringLiteral("4 servings"));
    // Both renderings live in the views only; the recipe still holds the text it was given.
    EXPECT_EQ(screen->recipe()->ingredients(), QStringLiteral("2 cups flour\n1 egg"));
}

TEST_F(RecipeScreen, EditsAndSavesIntoTheStore)
{
    screen->setRecipe(recipe(QStringLiteral("Soup")), false);
    screen->add();
    ASSERT_TRUE(screen->isEditingRecipe());
    EXPECT_TRUE(screen->titleView()->isEditable());
    // The typed title reaches the edit state at once, as the next two checks show; nothing needs
    // to lose focus first.
    type(screen->titleView(), QStringLiteral("Tomato Soup"));
    EXPECT_TRUE(screen->hasEditingChanges());
    EXPECT_TRUE(screen->canSave());

    screen->save();
    EXPECT_FALSE(screen->isEditingRecipe());
    EXPECT_EQ(counter.saves, 1);
    EXPECT_FALSE(screen->lastError().has_value());
    // The file is named after the title at the time of saving, so finding just this one shows that
    // the new title was written and the old one was not.
    ASSERT_EQ(savedFiles(), QStringList{QStringLiteral("Tomato Soup.json")});
    QFile file(folder->file(QStringLiteral("Tomato Soup.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Tomato Soup"));
}

// A title of one word of a mebibyte, as a recipe file may carry, is shown cut; the recipe keeps
// it whole while other fields are edited.
TEST_F(RecipeScreen, AnOverlongTitleIsShownCutAndKeptWhole)
{
    // 1 << 20 is 1,048,576 characters without a space, so there is no word boundary to cut at.
    const QString word(1 << 20, u'm');
    const QString shown = word.left(RecipeViewController::longestShownTitle) + QChar(0x2026);
    screen->setRecipe(recipe(word), false);
    EXPECT_EQ(screen->titleView()->string(), shown);
    screen->add();
    ASSERT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(screen->titleView()->string(), shown);
    type(screen->descriptionView(), QStringLiteral("Rich and dark"));
    // The title view holds only the cut text while the description is typed. If the editor wrote
    // every view back, the recipe would lose the rest of its title here.
    EXPECT_EQ(screen->recipe()->title(), word);
    EXPECT_EQ(screen->recipe()->text(), QStringLiteral("Rich and dark"));

    // The cut falls on a whole character.
    const QString tomato = QString::fromUtf8("\xF0\x9F\x8D\x85");
    // One place is left before the limit. The tomato takes two UTF-16 units and the accented e is
    // a letter plus a combining mark, so either would be split by a plain cut; each is left out
    // whole instead.
    const QString cutBefore = QString(RecipeViewController::longestShownTitle - 1, u'm');
    for (const QString& after : {tomato, QString::fromUtf8("e\xCC\x81")})
        EXPECT_EQ(RecipeViewController::shownTitle(cutBefore + after + word), cutBefore + QChar(0x2026));
}

// Every other field of one word of a mebibyte is shown cut at its own length, as shown and
// while editing, and the recipe keeps it whole while another field is edited.
TEST_F(RecipeScreen, OverlongFieldsAreShownCutAndKeptWhole)
{
    using Field = std::optional<QString> (*)(const Recipe&);
    const QString word(1 << 20, u'm');
    // One row per field: its limit, how to set and read it on a recipe, and the view that shows
    // it. The lambdas capture nothing, so they convert to plain function pointers. The ingredients
    // row spells out its return type because its view is of a derived class, and a pointer to a
    // function returning that would not convert.
    const struct {
        const char* name;
        qsizetype longest;
        void (*set)(Recipe&, const QString&);
        Field get;
        TextView* (*view)(RecipeViewController&);
    } fields[] = {
        {"description", RecipeViewController::longestShownDescription,
         [](Recipe& r, const QString& v) { r.setText(v); }, [](const Recipe& r) { return r.text(); },
         [](RecipeViewController& s) { return s.descriptionView(); }},
        {"ingredients", RecipeViewController::longestShownIngredients,
         [](Recipe& r, const QString& v) { r.setIngredients(v); }, [](const Recipe& r) { return r.ingredients(); },
         [](RecipeViewController& s) -> TextView* { return s.ingredientsView(); }},
        {"instructions", RecipeViewController::longestShownInstructions,
         [](Recipe& r, const QString& v) { r.setInstructions(v); }, [](const Recipe& r) { return r.instructions(); },
         [](RecipeViewController& s) { return s.instructionsView(); }},
        {"notes", RecipeViewController::longestShownNotes, [](Recipe& r, const QString& v) { r.setNotes(v); },
         [](const Recipe& r) { return r.notes(); }, [](RecipeViewController& s) { return s.notesView(); }},
        {"nutrition", RecipeViewController::longestShownNutrition,
         [](Recipe& r, const QString& v) { r.setNutrition(v); }, [](const Recipe& r) { return r.nutrition(); },
         [](RecipeViewController& s) { return s.nutritionView(); }},
    };
    for (const auto& field : fields) {
        auto made = recipe(QStringLiteral("Soup"));
        field.set(*made, word);
        // The previous round leaves the screen editing, so this recipe must be allowed to cancel
        // the edit; otherwise it would be queued and the old field would be checked again.
        screen->setRecipe(made, true);
        // Only an upper bound is checked while viewing, the limit plus one for the ellipsis. The
        // editor shows the stored text, so the exact string can be compared there.
        EXPECT_LE(field.view(*screen)->string().size(), field.longest + 1) << field.name;
        screen->add();
        ASSERT_TRUE(screen->isEditingRecipe()) << field.name;
        EXPECT_EQ(field.view(*screen)->string(), word.left(field.longest) + QChar(0x2026)) << field.name;
        type(screen->titleView(), QStringLiteral("Bread"));
        EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Bread")) << field.name;
        // The getter reads the recipe after another field was typed into, so a cut text written
        // back from the view would show up here.
        EXPECT_EQ(field.get(*screen->recipe()), word) << field.name;
    }
}

// The README tells a user how much of each field the screen shows; it follows the cuts here.
TEST(RecipeScreenCuts, TheReadmeNamesEveryFieldCut)
{
    QFile readme(QStringLiteral(NIMO_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // simplified() turns line breaks and runs of spaces into single spaces, so a phrase that wraps
    // in the README is still found.
    const QString text = QString::fromUtf8(readme.readAll()).simplified();
    const std::pair<qsizetype, const char*> cuts[] = {
        {RecipeViewController::longestShownTitle, "characters of the title"},
        {RecipeViewController::longestShownDescription, "of the description"},
        {RecipeViewController::longestShownIngredients, "of the ingredients"},
        {RecipeViewController::longestShownInstructions, "of the instructions"},
        {RecipeViewController::longestShownNotes, "of the notes"},
        {RecipeViewController::longestShownNutrition, "of the nutrition"},
    };
    for (const auto& [longest, field] : cuts) {
        // The English locale groups digits, so a limit of 2000 would have to appear as "2,000",
        // followed by the words of the table.
        const QString said = QLocale(QLocale::English).toString(longest) + u' ' + QString::fromLatin1(field);
        EXPECT_TRUE(text.contains(said)) << said.toStdString();
    }
}

// Groceries is offered only where it would add something: blank lines add nothing.
TEST_F(RecipeScreen, TheInfoBarOffersGroceriesOnlyForIngredientsBeyondBlankLines)
{
    // The second case is a no-break space, which must count as blank like the ordinary spaces and
    // tabs of the first. The third has blank lines around a real ingredient.
    const std::pair<const char*, bool> cases[] = {{"\n  \n\t\n", false}, {"\u00a0\n", false}, {"\n1 onion\n", true}};
    // In one column and in two.
    for (const int width : {420, 1000}) {
        screen->resize(width, 800);
        for (const auto& [ingredients, offered] : cases) {
            auto made = recipe(QStringLiteral("Soup"));
            made->setIngredients(QString::fromUtf8(ingredients));
            screen->setRecipe(made, true);
            // The layout is updated through events, so they are handled before visibility is read.
            QApplication::processEvents();
            InfoEntry* groceries = screen->infoView()->groceries;
            // Both are needed: an entry may be marked as shown and yet not be visible on the
            // screen.
            EXPECT_EQ(!groceries->entryHidden() && groceries->isVisible(), offered) << width << " " << ingredients;
        }
    }
}

TEST_F(RecipeScreen, AFailedSaveKeepsTheEditAndSaysWhy)
{
    screen->setRecipe(recipe(QStringLiteral("Soup")), false);
    screen->add();
    type(screen->titleView(), QStringLiteral("Bean Soup"));
    // Destroying the object removes the directory, so the store's next open fails. The pointer is
    // null from here on, and savedFiles() must not be called in the rest of this test.
    folder.reset(); // the store's folder is gone

    screen->save();
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Bean Soup"));
    // The store's own message is passed on unchanged, while the edit stays open with the typed
    // title so that the user can try again.
    EXPECT_EQ(screen->lastError(), QStringLiteral("The folder cannot be written."));
    EXPECT_EQ(counter.saves, 0);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(RecipeScreen, ABlankTitleIsNeverSavedAndTheUserIsToldWhy)
{
    screen->setRecipe(recipe(QStringLiteral("Soup")), false);
    EXPECT_FALSE(screen->canSave()); // not editing
    screen->add();
    // Three spaces are not an empty string, so the title has to be trimmed before it is judged.
    type(screen->titleView(), QStringLiteral("   "));
    EXPECT_FALSE(screen->canSave());
    // save() is called although canSave() is false: the screen must refuse by itself and raise
    // exactly one alert.
    screen->save();
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_EQ(counter.saves, 0);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, localized::text(QStringLiteral("recipe.TitleRequired")));
    EXPECT_NE(alerts[0].message, QStringLiteral("recipe.TitleRequired")) << "the text is in the tables";
}

// Save with nothing changed saves as it stands and ends the edit, as for a recipe found on a
// page that is not in the collection yet.
TEST_F(RecipeScreen, SavingWithoutChangesEndsTheEdit)
{
    screen->setRecipe(recipe(QStringLiteral("Found Soup")), false);
    screen->add();
    EXPECT_FALSE(screen->hasEditingChanges());
    // An unchanged recipe is still written and still counted as saved; skipping the write would
    // lose a recipe that has no file yet.
    screen->save();
    EXPECT_FALSE(screen->isEditingRecipe());
    EXPECT_EQ(counter.saves, 1);
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("Found Soup.json")});
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(RecipeScreen, CancelRevertsOnlyWhenThereAreChanges)
{
    // The first round leaves the editor untouched and the second types a note. Both must end in
    // the same state, with nothing written to the folder.
    for (const bool change : {false, true}) {
        screen->setRecipe(recipe(QStringLiteral("Stew")), false);
        screen->add();
        if (change)
            type(screen->notesView(), QStringLiteral("Less salt"));
        EXPECT_EQ(screen->hasEditingChanges(), change);
        screen->cancel();
        EXPECT_FALSE(screen->isEditingRecipe());
        // The notes return to having no value, which is not the same as an empty text.
        EXPECT_FALSE(screen->recipe()->notes().has_value());
        EXPECT_EQ(screen->notesView()->string(), QString());
        EXPECT_FALSE(screen->notesView()->isEditable());
        EXPECT_TRUE(savedFiles().isEmpty());
    }
}

TEST_F(RecipeScreen, RecipesArrivingWhileEditing)
{
    struct Case {
        const char* name;
        bool cancelEditing;
        bool sameRecipe;
        bool saveAfter;
        const char* shownAfter;
    };
    // A recipe that arrives during an edit waits until the edit ends. Cancelling then shows it,
    // saving keeps the recipe just saved, and with cancelEditing it is shown without waiting.
    const Case cases[] = {
        {"queued, then cancelled", false, false, false, "Second"},
        {"queued, then saved", false, false, true, "First"},
        {"cancelling at once", true, false, false, "Second"},
        {"the same recipe queued", false, true, false, "First"},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Recipe> first = recipe(QStringLiteral("First"));
        screen->setRecipe(first, false);
        screen->add();
        type(screen->notesView(), QStringLiteral("note"));
        // The same recipe arrives as a new object around the first one's store, so it has to be
        // recognized by what it stands for and not by its pointer.
        screen->setRecipe(c.sameRecipe ? std::make_shared<Recipe>(first->store(), true)
                                       : recipe(QStringLiteral("Second")),
                          c.cancelEditing);
        // With cancelEditing the edit is already over at this point, so there is nothing left to
        // save or cancel.
        if (!c.cancelEditing) {
            EXPECT_TRUE(screen->isEditingRecipe()) << c.name;
            // While the other recipe waits, the screen keeps the very object being edited.
            EXPECT_EQ(screen->recipe(), first) << c.name;
            if (c.saveAfter)
                screen->save();
            else
                screen->cancel();
        }
        EXPECT_FALSE(screen->isEditingRecipe()) << c.name;
        EXPECT_EQ(screen->titleView()->string(), QString::fromLatin1(c.shownAfter)) << c.name;
        // Whichever way the edit ended, nothing may stay queued, or it would turn up after a later
        // edit.
        EXPECT_FALSE(screen->queuedRecipe()) << c.name;
    }
}

TEST_F(RecipeScreen, LockingAndDeleting)
{
    const std::shared_ptr<Recipe> stored = recipe(QStringLiteral("Kept"), QStringLiteral("A1"));
    screen->setRecipe(stored, false);
    screen->lockRecipe = true;
    // A lock outranks the second argument: even a recipe allowed to cancel an edit does not
    // replace the locked one.
    screen->setRecipe(recipe(QStringLiteral("Other")), true);
    EXPECT_EQ(screen->recipe(), stored);

    // A store that refuses leaves the recipe on the screen and sets an error.
    saving->deleteSucceeds = false;
    screen->deleteRecipe();
    EXPECT_EQ(screen->recipe(), stored);
    EXPECT_TRUE(screen->lastError().has_value());

    // A deleted recipe leaves the screen although the screen is locked.
    saving->deleteSucceeds = true;
    screen->deleteRecipe();
    // The id appears twice because the store notes the refused attempt too.
    EXPECT_EQ(saving->deleted, (QStringList{QStringLiteral("A1"), QStringLiteral("A1")}));
    EXPECT_NE(screen->recipe(), stored);
    EXPECT_EQ(screen->titleView()->string(), QString());
    // The lock survives the deletion; it was passed over for this one change, not cleared.
    EXPECT_TRUE(screen->lockRecipe);
    EXPECT_TRUE(screen->isEmpty());
}

TEST_F(RecipeScreen, TwoUnsavedRecipesAreDifferent)
{
    screen->setRecipe(recipe(QStringLiteral("Found on a page")), false);
    screen->add();
    // Neither recipe has an id. If two missing ids counted as equal, this one would be taken for
    // the recipe being edited, and cancelling would bring back the first title.
    screen->setRecipe(recipe(QStringLiteral("Another page")), false);
    screen->cancel();
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Another page"));
}

TEST_F(RecipeScreen, RecipeLinksOpenTabsThatRememberTheirScale)
{
    // The link below is resolved through the library by this id; the main recipe needs no entry
    // because it is handed over directly.
    library->stores.insert(QStringLiteral("B"), store(QStringLiteral("Dough"), QStringLiteral("B")));
    const std::shared_ptr<Recipe> main = recipe(QStringLiteral("Pizza"), QStringLiteral("A"));
    screen->setRecipe(main, false);
    // Set before the link is followed, so that the first tab has a factor of its own to come back
    // to.
    screen->setScale(2);
    screen->textViewOpenLink(screen->instructionsView(), QStringLiteral("nimo://recipe/B"));
    ASSERT_EQ(screen->tabRecipes().size(), 2);
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Dough"));
    // A new tab starts unscaled and does not take over the factor 2 of the tab it was opened from.
    EXPECT_EQ(screen->scale(), 1);
    ASSERT_EQ(screen->tabs()->buttons().size(), 2);
    EXPECT_EQ(screen->tabs()->buttons()[1]->text(), QStringLiteral("Dough"));

    screen->tabs()->setSelectedIndex(0);
    // The switch may not be finished when setSelectedIndex() returns, so the test waits for the
    // first recipe to be back.
    ASSERT_TRUE(nimo::test::waitFor([&] { return screen->recipe() == main; }));
    EXPECT_EQ(screen->scale(), 2);
    EXPECT_EQ(screen->tabRecipes().size(), 2);

    // Editing hides the tabs; leaving editing shows them again.
    screen->add();
    EXPECT_TRUE(nimo::test::waitFor([&] { return screen->tabsHidden(); }));
    screen->cancel();
    ASSERT_TRUE(nimo::test::waitFor([&] { return !screen->tabsHidden(); }));

    // A link to a recipe that is not in the collection only says so.
    screen->textViewOpenLink(screen->instructionsView(), QStringLiteral("nimo://recipe/missing"));
    // This is the first alert of the test, so following the valid link and switching tabs raised
    // none.
    EXPECT_EQ(alerts.size(), 1);
    // Other schemes do nothing.
    screen->textViewOpenLink(screen->instructionsView(), QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(screen->tabRecipes().size(), 2);
}

TEST_F(RecipeScreen, EditingAndTheTabsAnimateToTheirEndStates)
{
    library->stores.insert(QStringLiteral("B"), store(QStringLiteral("Dough"), QStringLiteral("B")));
    screen->setRecipe(recipe(QStringLiteral("Pizza"), QStringLiteral("A")), false);
    screen->textViewOpenLink(screen->instructionsView(), QStringLiteral("nimo://recipe/B"));
    // Visible is not enough while the bar is sliding: its whole geometry has to lie inside the
    // screen.
    const auto tabsShown = [&] {
        return screen->tabs()->isVisible() && screen->rect().contains(screen->tabs()->geometry());
    };
    ASSERT_TRUE(nimo::test::waitFor(tabsShown));

    // The screen as it was fades out over the editing form, which is in place at once.
    screen->add();
    EXPECT_TRUE(screen->infoView()->isEditing());
    // The old look is a label laid over the form under this object name. It exists right after
    // add() and is gone once the fade is over, so its absence marks the end of the animation.
    EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("transition")));
    EXPECT_TRUE(nimo::test::waitFor([&] { return !screen->findChild<QLabel*>(QStringLiteral("transition")); }));
    EXPECT_TRUE(nimo::test::waitFor([&] { return !screen->tabs()->isVisible(); })) << "the tabs slide away";

    screen->cancel();
    EXPECT_FALSE(screen->infoView()->isEditing());
    // The bar has to return to its full place inside the screen, not merely become visible.
    EXPECT_TRUE(nimo::test::waitFor(tabsShown)) << "and come back";
    EXPECT_TRUE(nimo::test::waitFor([&] { return !screen->findChild<QLabel*>(QStringLiteral("transition")); }));
}

TEST_F(RecipeScreen, RefreshingTabsDropsDeletedRecipesAndTheirTitles)
{
    const std::shared_ptr<FakeStore> dough = store(QStringLiteral("Dough"), QStringLiteral("B"));
    library->stores.insert(QStringLiteral("B"), dough);
    library->stores.insert(QStringLiteral("A"), store(QStringLiteral("Pizza"), QStringLiteral("A")));
    // Both recipes come from the library in this test, so that the first tab can still be found
    // when the tabs are refreshed.
    screen->setRecipe(library->existingRecipe(QStringLiteral("A")), false);
    screen->textViewOpenLink(screen->instructionsView(), QStringLiteral("nimo://recipe/B"));
    ASSERT_EQ(screen->tabRecipes().size(), 2);
    ASSERT_EQ(screen->titleView()->string(), QStringLiteral("Dough"));

    // The shown tab's recipe was deleted from the library.
    library->stores.remove(QStringLiteral("B"));
    // The shown recipe still holds its store and would go on displaying it; refreshTabs() is what
    // brings the screen into line with the library.
    screen->refreshTabs();
    EXPECT_EQ(screen->tabRecipes().size(), 1);
    EXPECT_EQ(screen->tabs()->buttons().size(), 1);
    EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Pizza"));
    // A single remaining tab gives nothing to choose from, so the bar is hidden again.
    EXPECT_TRUE(screen->tabsHidden());
}

TEST_F(RecipeScreen, TheFieldBeingEditedStaysBrightAndTheOthersDim)
{
    screen->setRecipe(recipe(QStringLiteral("Salad")), false);
    // The focus notifications are called directly, which keeps the test independent of whether the
    // window really gets the focus.
    screen->textViewDidBecomeFirstResponder(screen->notesView());
    EXPECT_EQ(RecipeViewController_Editor::alpha(screen->titleView()), 1.0); // not editing

    screen->add();
    screen->textViewDidBecomeFirstResponder(screen->notesView());
    EXPECT_EQ(RecipeViewController_Editor::alpha(screen->titleView()), 0.5);
    // The fields of the info bar dim together with the text views.
    EXPECT_EQ(RecipeViewController_Editor::alpha(screen->infoView()->servings->textField()), 0.5);
    EXPECT_EQ(RecipeViewController_Editor::alpha(screen->notesView()), 1.0);
    // A late resign of another view leaves the current one alone.
    screen->textViewDidResignFirstResponder(screen->titleView());
    EXPECT_EQ(RecipeViewController_Editor::alpha(screen->titleView()), 0.5);
    // When the view that holds the focus resigns, the others go back to full brightness.
    screen->textViewDidResignFirstResponder(screen->notesView());
    EXPECT_EQ(RecipeViewController_Editor::alpha(screen->titleView()), 1.0);

    // Cancelling with a field still focused must lift the dimming as well, since no resign is sent
    // here.
    screen->textViewDidBecomeFirstResponder(screen->notesView());
    screen->cancel();
    EXPECT_EQ(RecipeViewController_Editor::alpha(screen->titleView()), 1.0);
}

TEST_F(RecipeScreen, SwitchingTheAppearanceRedrawsTheTextAndItsPageAtOnce)
{
    Appearance::setup();
    screen->setRecipe(recipe(QStringLiteral("Soup")), false);
    const struct {
        int setting;
        // Says what each setting has to look like: 2 is light and 1 is dark. The pair runs twice,
        // so the change is seen in both directions and also on views that have been switched
        // before.
        bool dark;
    } switches[] = {{2, false}, {1, true}, {2, false}, {1, true}};
    for (const auto& each : switches) {
        Settings::shared().setAppAppearance(each.setting);
        // One round of events is all the screen gets, so the colours must follow the setting
        // without any further action.
        QCoreApplication::processEvents();
        for (QWidget* view : {static_cast<QWidget*>(screen->titleView()), static_cast<QWidget*>(screen->ingredientsView()),
                              static_cast<QWidget*>(screen->instructionsView())}) {
            const ShownColors shown = shownColors(view);
            // Names the mode, the view and the two measured colours, because a bare lightness
            // value would not tell which view failed.
            const std::string what = (each.dark ? "dark: " : "light: ") + view->objectName().toStdString() + " " +
                                     shown.text.name().toStdString() + " on " + shown.page.name().toStdString();
            if (each.dark)
                EXPECT_LT(shown.page.lightness(), 80) << what;
            else
                EXPECT_GT(shown.page.lightness(), 200) << what;
            // A dark page alone is not enough: text left in its old colour would be dark on dark,
            // so the two must differ by more than 100 in lightness.
            EXPECT_GT(qAbs(shown.text.lightness() - shown.page.lightness()), 100) << what;
        }
    }
    // The settings object is shared, so the dark appearance of the last row is not left to the
    // tests that follow.
    Settings::shared().setAppAppearance(0);
}

// In a narrow window the formatting bar stands over the foot of the recipe: typing at the end
// of a long text scrolls the caret, which is on the last line, up above the bar.
TEST_F(RecipeScreen, TheFormattingBarNeverCoversTheCaretOrTheLastLine)
{
    // Narrow enough for the formatting bar to lie over the recipe, which is the layout under test.
    screen->resize(390, 700);
    auto source = store(QStringLiteral("Stew"));
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("Step %1: stir the pot and taste it.").arg(i);
    // Forty lines are far more than 700 pixels can show, so the end of the text is out of view
    // until the screen scrolls. They are set on the store before the screen reads it.
    source->instructionsValue = lines.join(QLatin1Char('\n'));
    screen->setRecipe(std::make_shared<Recipe>(source, true), false);
    screen->add();
    TextView* steps = screen->instructionsView();
    ASSERT_TRUE(steps->becomeFirstResponder());
    QTest::keyClick(steps, Qt::Key_End, Qt::ControlModifier);
    // The caret is followed as text is typed, so real keys are sent instead of setting the string.
    QTest::keyClicks(steps, QStringLiteral(" Serve."));
    KeyboardBar* bar = steps->keyboardBar();
    ASSERT_TRUE(bar && bar->isVisible());
    // Gives the caret's top and bottom in the screen's coordinates, the same ones barTop() uses.
    // Both are lambdas because the positions change while the view scrolls, and each poll must
    // measure afresh.
    const auto caretSpan = [&] {
        const QRectF caret = steps->caretRect(steps->selectedRange().location);
        return std::pair{steps->mapTo(screen.get(), caret.topLeft().toPoint()).y(),
                         steps->mapTo(screen.get(), caret.bottomLeft().toPoint()).y()};
    };
    const auto barTop = [&] { return bar->mapTo(screen.get(), QPoint()).y(); };
    EXPECT_TRUE(nimo::test::waitFor([&] { return caretSpan().second <= barTop(); }))
        << "caret " << caretSpan().first << "-" << caretSpan().second << ", bar at " << barTop();
    // Scrolling too far would also clear the bar, so the caret must not have left the screen at
    // the top.
    EXPECT_GE(caretSpan().first, 0);
    EXPECT_EQ(steps->string().right(7), QStringLiteral(" Serve."));
}

// Saves the store refuses, under each user action of the library that saves: the user is told
// in an alert over the window, and neither the store nor the screens keep half of the change.
#include "app/library/EditCategoryController.h"
#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipesContent.h"
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/store/AppGroupPaths.h"
#include "framework/ui/Localized.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/ui/Animator.h"
#include "tests/app/library/LibraryFixture.h"
#include "tests/support/RefusedWrites.h"
#include "tests/support/ShownAlert.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

// Each test gets a small library of two recipes in one category, with the real list and recipe
// screens in a window. The helpers act as the user would, and stored() and shown() describe the
// library in the same text form, so one comparison covers both the store and the screens.
class FailedSavesTest : public test::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        platform::Animator::setAnimationsEnabled(false);
        // The copy is taken before installLibrary() so that TearDown can put the shared services
        // back as they were.
        savedServices_ = AppServices::shared();
        make({QStringLiteral("Soup"), {QStringLiteral("Dinner")}, false, false, QStringLiteral("1 onion"), {}, 1});
        make({QStringLiteral("Bread"), {}, true, false, {}, {}, 2});
        saveAll();
        // The recipes are saved before the content is built, so the list finds them on its first
        // load.
        Content::reset();
        installLibrary();
        content_ = dynamic_cast<RecipesContent*>(&Content::recipes());
        ASSERT_NE(content_, nullptr);
        window_ = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window_.get());
        layout->addWidget(content_->supplementaryViewController());
        layout->addWidget(content_->secondaryViewController(), 1);
        window_->resize(1100, 800);
        window_->show();
        driver->runPending();
    }

    // The window goes first because its layout made it the parent of both screens, which are still
    // in use until then; only afterwards are the content and the services replaced.
    void TearDown() override
    {
        window_.reset();
        Content::reset();
        AppServices::shared() = savedServices_;
        LibraryFixture::TearDown();
    }

public:
    // The helpers from here on are public because the test's lambdas call them through a
    // FailedSavesTest reference, and C++ does not let the derived test class reach protected
    // members that way.
    RecipeListController* list() const { return content_->list(); }

    std::shared_ptr<RecipeObject> row(const QString& title) const
    {
        for (const auto& object : list()->objects())
            if (object->title() == title)
                return std::dynamic_pointer_cast<RecipeObject>(object);
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }

    void chooseInRowMenu(const QString& recipe, const QString& entry)
    {
        const auto object = row(recipe);
        ASSERT_TRUE(object);
        std::unique_ptr<QMenu> menu(list()->makeContextMenu(object, list()));
        QAction* found = nullptr;
        // The category entries sit in a submenu, so nested menus are searched as well as the top
        // one. If a title occurs twice, the last match is the one triggered.
        QList<QMenu*> menus = menu->findChildren<QMenu*>();
        menus.append(menu.get());
        for (QMenu* each : menus)
            for (QAction* action : each->actions())
                if (action->text() == entry)
                    found = action;
        ASSERT_TRUE(found) << "no menu entry " << entry.toStdString();
        found->trigger();
        driver->runPending();
    }

    // Clicks the button with the title on the alert shown over the window.
    void answer(const QString& button)
    {
        const auto shown = test::shownAlert(window_.get());
        ASSERT_TRUE(shown) << "no question was asked";
        for (QAbstractButton* each : shown->box->buttons())
            if (each->text() == button) {
                QTest::mouseClick(each, Qt::LeftButton);
                driver->runPending();
                // Leaves at the first match, since the click answers the alert and its remaining
                // buttons are of no more interest.
                return;
            }
        ADD_FAILURE() << "no button " << button.toStdString();
    }

    // The library as a fresh reader of the store file finds it.
    static QStringList stored()
    {
        QStringList lines;
        // A new context holds none of the view context's unsaved changes, so a change that was
        // kept only in memory does not show up here.
        auto context = Store::shared().persistentContainer().newBackgroundContext();
        context->performAndWait([&] {
            for (const auto& recipe : all<RecipeObject>(*context, QStringLiteral("RecipeObject")))
                lines << QStringLiteral("%1 favourite=%2 cook=%3 in=%4")
                             .arg(recipe->title().value_or(QString()))
                             .arg(recipe->favorite())
                             .arg(recipe->wantToCook())
                             .arg(recipe->categories().join(u','));
            for (const auto& tag : all<RecipeTag>(*context, QStringLiteral("RecipeTag")))
                lines << QStringLiteral("category %1").arg(tag->title().value_or(QString()));
        });
        // Sorted so that neither fetch order nor list order matters. The library of SetUp gives
        // "Bread favourite=1 cook=0 in=", "Soup favourite=0 cook=0 in=Dinner" and "category
        // Dinner"; capitals sort before the small c.
        lines.sort();
        return lines;
    }

    // The library as the screens show it.
    QStringList shown() const
    {
        QStringList lines;
        // Reads the very objects the list holds, so a mark that was set and not taken back is
        // seen. The wording has to stay the same as in stored(), or the comparisons fail for no
        // real reason.
        for (const auto& object : list()->objects()) {
            const auto recipe = std::dynamic_pointer_cast<RecipeObject>(object);
            lines << QStringLiteral("%1 favourite=%2 cook=%3 in=%4")
                         .arg(recipe->title().value_or(QString()))
                         .arg(recipe->favorite())
                         .arg(recipe->wantToCook())
                         .arg(recipe->categories().join(u','));
        }
        for (const Source::Item& category : content_->childItems())
            lines << QStringLiteral("category %1").arg(category.displayTitle());
        lines.sort();
        return lines;
    }

    void renameCategory()
    {
        auto tags = all<RecipeTag>(*view(), QStringLiteral("RecipeTag"));
        ASSERT_EQ(tags.size(), 1u);
        auto* editor = AppServices::shared().makeCategoryEditor(tags.front(), nullptr);
        ASSERT_TRUE(editor);
        // The editor joins the window so that the alert about its failed save is found over the
        // same window as the others.
        window_->layout()->addWidget(editor);
        auto* sheet = dynamic_cast<EditViewController*>(editor);
        ASSERT_TRUE(sheet);
        // With the old title selected the typed text replaces it: "Dinner" becomes "Supper", not
        // "DinnerSupper". Return then commits the change.
        sheet->textField()->selectAll();
        QTest::keyClicks(sheet->textField(), QStringLiteral("Supper"));
        QTest::keyClick(sheet->textField(), Qt::Key_Return);
        driver->runPending();
    }

    void editAndSaveRecipe()
    {
        RecipeController* screen = content_->recipe();
        list()->select(row(QStringLiteral("Bread")));
        driver->runPending();
        ASSERT_EQ(screen->recipe()->title(), QStringLiteral("Bread"));
        screen->add();
        screen->recipe()->setTitle(QStringLiteral("Rye Bread"));
        // The title is set on the recipe and not typed into a field, so the screen has to be told
        // that there is something to save.
        screen->setHasEditingChanges(true);
        screen->save();
        settle();
    }

protected:
    std::unique_ptr<QWidget> window_;
    RecipesContent* content_ = nullptr;
    AppServices savedServices_;
};

// Runs every action against the same library without building it anew. That works only because
// each refused change is undone completely: a leftover from one case would also fail the cases
// after it, and the trace names the action at which it began.
TEST_F(FailedSavesTest, aRefusedSaveIsToldAndUndoneWhateverTheUserDid)
{
    const QString changeFailed = nimo::localized::text(QStringLiteral("alert.saveFailed"));
    const QString recipeFailed = pantry::localized::text(QStringLiteral("recipe.SaveFailed"));
    // The recipe edit has to stay last, because its refusal leaves the edit open and the closing
    // check looks for exactly that. It also has an alert title of its own; the other actions share
    // one.
    const struct {
        const char* action;
        std::function<void(FailedSavesTest&)> act;
        QString alertTitle;
    } cases[] = {
        {"favourite from the row's menu",
         [](FailedSavesTest& t) { t.chooseInRowMenu(QStringLiteral("Soup"), pantry::localized::text(QStringLiteral("recipe.Favorite"))); },
         changeFailed},
        {"want to cook from the row's menu",
         [](FailedSavesTest& t) {
             t.chooseInRowMenu(QStringLiteral("Bread"), pantry::localized::text(QStringLiteral("recipe.WantToCook")));
         },
         changeFailed},
        {"taken out of a category from the row's menu",
         [](FailedSavesTest& t) { t.chooseInRowMenu(QStringLiteral("Soup"), QStringLiteral("Dinner")); }, changeFailed},
        {"deleted from the row's menu after the question",
         [](FailedSavesTest& t) {
             t.chooseInRowMenu(QStringLiteral("Soup"), nimo::localized::withEllipsis(QStringLiteral(".Delete")));
             t.answer(pantry::localized::text(QStringLiteral(".Delete")));
         },
         changeFailed},
        {"category renamed", [](FailedSavesTest& t) { t.renameCategory(); }, changeFailed},
        {"recipe edited and saved", [](FailedSavesTest& t) { t.editAndSaveRecipe(); }, recipeFailed},
    };
    const QStringList before = stored();
    // Proves that the two descriptions agree before anything is refused, so a later difference
    // comes from the action.
    ASSERT_EQ(shown(), before);
    const QString file = *AppGroupPaths::storeFolderURL() + QStringLiteral("/Larder.sqlite");
    for (const auto& each : cases) {
        SCOPED_TRACE(each.action);
        {
            // Writes are refused only inside this block. The assertion on active() matters, since
            // without a working refusal the action would simply succeed and change the library for
            // the later cases.
            test::RefusedWrites refused(file);
            ASSERT_TRUE(refused.active());
            each.act(*this);
            // Marks and deletes are stored on the background, and answer once they are done.
            settle();
            const auto alert = test::shownAlert(window_.get());
            ASSERT_TRUE(alert) << "the user was not told";
            EXPECT_TRUE(alert->texts.contains(each.alertTitle)) << alert->texts.join(u'|').toStdString();
            answer(nimo::localized::text(QStringLiteral(".OK")));
        }
        // Checked once the refusal has ended: nothing may be waiting in the view context, where
        // the next successful save would store it after all.
        EXPECT_FALSE(view()->hasChanges());
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(shown(), before);
    }
    EXPECT_TRUE(content_->recipe()->isEditingRecipe()) << "the refused edit stays open to try again";
}

} // namespace

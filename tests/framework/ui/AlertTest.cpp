/*
 * Checks the alert helpers and the recipe-editing question without showing a real dialog. The
 * fixture swaps the shared presenter for one that records each alert and answers it at once with
 * the button index the test has set. Editing tests add a fake screen that keeps its save callback,
 * so a test can end the save when it likes, or destroy the screen first. Answers arrive in
 * optionals, which tell a callback that never ran from one that answered false.
 */
#include "framework/ui/Alert.h"
#include "framework/model/Recipe.h"
#include "framework/ui/Localized.h"
#include "framework/ui/RecipeEditing.h"
#include "platform/ui/AlertPresenter.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace pantry;
using platform::AlertSpec;

namespace {

// Answers every alert with a chosen button and remembers what was asked.
struct AnsweringPresenter : platform::AlertPresenter {
    // Both lists belong to the fixture; the presenter only points at them, so it must be replaced
    // before the fixture goes.
    QList<AlertSpec>* asked;
    QList<bool>* shown;
    std::function<int(const AlertSpec&)> choose;
    void present(const AlertSpec& alert, QWidget* over, Answer answer) override
    {
        // Recorded before the null check, so an alert without a window still counts as asked.
        asked->append(alert);
        shown->append(over != nullptr);
        // With no window the choose function is not consulted: the answer is the alert's own
        // cancel index, and the return keeps it from being answered twice.
        if (!over) {
            if (answer)
                answer(alert.cancelIndex());
            return;
        }
        if (answer)
            answer(choose(alert));
    }
};

// A recipe screen whose save ends when the test says how it went.
struct Screen : QWidget, RecipeEditing {
    bool editing = true;
    bool changes = true;
    int cancels = 0;
    std::function<void(bool)> pendingSave;
    std::shared_ptr<Recipe> shown = Recipe::empty(QStringLiteral("Soup"));
    QWidget* screenWidget() override { return this; }
    bool isEditingRecipe() const override { return editing; }
    void setEditingRecipe(bool value) override { editing = value; }
    bool hasEditingChanges() const override { return changes; }
    std::shared_ptr<Recipe> recipe() const override { return shown; }
    void saveEditing(std::function<void(bool)> finished) override { pendingSave = std::move(finished); }
    void cancel() override
    {
        ++cancels;
        editing = false;
    }
    // Ends the save as the store answers; a saved recipe ends the edit.
    void finishSave(bool saved)
    {
        if (saved)
            editing = false;
        // The member is emptied before the callback runs, so a save started from inside the
        // callback is not overwritten. With no save pending, the call throws
        // std::bad_function_call.
        std::exchange(pendingSave, {})(saved);
    }
};

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto presenter = std::make_unique<AnsweringPresenter>();
        presenter->asked = &asked;
        presenter->shown = &shown;
        // Reads button when the alert is presented, so a test can change its choice between calls.
        presenter->choose = [this](const AlertSpec&) { return button; };
        platform::AlertPresenter::replaceShared(std::move(presenter));
    }
    void TearDown() override { platform::AlertPresenter::replaceShared(nullptr); }

    QList<AlertSpec> asked;
    QList<bool> shown;
    int button = 0;
    QWidget window;
};

} // namespace

TEST_F(AlertTest, ButtonsComeInOrderWithTheirRoles)
{
    std::optional<bool> confirmed;
    Alert::confirm(&window, "T", "M", "No", "Yes", true, [&](bool value) { confirmed = value; });
    ASSERT_EQ(asked.size(), 1);
    ASSERT_EQ(asked[0].buttons.size(), 2);
    // The cancel title is passed first, yet the confirming button comes first in the alert, so
    // index 0 answers true.
    EXPECT_EQ(asked[0].buttons[0].title, "Yes");
    EXPECT_EQ(asked[0].buttons[0].role, AlertSpec::Role::destructive);
    EXPECT_EQ(asked[0].buttons[1].role, AlertSpec::Role::cancel);
    EXPECT_EQ(confirmed, true);

    std::optional<Alert::SaveResponse> response;
    // Buttons run save, discard, cancel, so index 1 must come back as discard.
    button = 1;
    Alert::save(&window, "T", "M", "Cancel", "Save", "Don't", [&](Alert::SaveResponse r) { response = r; });
    EXPECT_EQ(asked[1].preferred, 0);
    EXPECT_EQ(asked[1].buttons[2].role, AlertSpec::Role::cancel);
    EXPECT_EQ(response, Alert::SaveResponse::discard);
}

TEST_F(AlertTest, NoScreenToShowOverAnswersCancel)
{
    std::optional<bool> confirmed;
    Alert::confirmRecipeDelete(nullptr, std::nullopt, [&](bool value) { confirmed = value; });
    EXPECT_EQ(confirmed, false);
    // A parent that is a QObject but no widget must count as no window, just like null.
    QObject notAWidget;
    std::optional<Alert::SaveResponse> response;
    Alert::save(&notAWidget, "T", "M", "C", "S", "D", [&](Alert::SaveResponse r) { response = r; });
    EXPECT_EQ(response, Alert::SaveResponse::cancel);
}

TEST_F(AlertTest, ReadyMadeDeleteQuestions)
{
    Alert::confirmFeedDelete(&window, std::nullopt, {});
    Alert::confirmCategoryDelete(&window, QStringLiteral("Soups"), {});
    Alert::confirmRecipeDelete(&window, std::nullopt, {});
    ASSERT_EQ(asked.size(), 3);
    // A missing name fills the placeholder with nothing instead of leaving %@ in the title.
    EXPECT_EQ(asked[0].title, localized::text("alert.deletefeed.Title").replace("%@", ""));
    EXPECT_EQ(asked[1].title, localized::text("alert.deletecategory.Title").replace("%@", "Soups"));
    EXPECT_EQ(asked[2].message, QString());
    for (const AlertSpec& alert : asked) {
        EXPECT_EQ(alert.buttons[0].title, localized::text(".Delete"));
        EXPECT_EQ(alert.buttons[1].title, localized::Cancel());
    }
}

TEST_F(AlertTest, LeavingTheEditorSavesThenAnswersOnlyWhenTheSaveHasEnded)
{
    Screen screen;
    std::optional<bool> answer;
    button = 0;
    Alert::confirmCancelEditingIfNeeded(&window, &screen, [&](bool value) { answer = value; });
    // Asserted, because finishSave below would otherwise call an empty function.
    ASSERT_TRUE(screen.pendingSave) << "Save is the screen's own save";
    // Tests that the optional is empty, not that it holds false: no answer may come while the save
    // is running.
    EXPECT_FALSE(answer);
    EXPECT_TRUE(screen.editing);
    screen.finishSave(true);
    EXPECT_EQ(answer, true);
    EXPECT_FALSE(screen.editing);
}

TEST_F(AlertTest, ARefusedOrFailedSaveOrAScreenGoneKeepsWhatFollowsFromHappening)
{
    Screen screen;
    std::optional<bool> answer;
    Alert::confirmCancelEditingIfNeeded(&window, &screen, [&](bool value) { answer = value; });
    screen.finishSave(false);
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(screen.editing);

    // The screen goes while its save runs.
    auto going = std::make_unique<Screen>();
    // Cleared so that the false from the failed save can't pass for this round's answer.
    answer.reset();
    Alert::confirmCancelEditingIfNeeded(&window, going.get(), [&](bool value) { answer = value; });
    // Taken out first, since the callback would be destroyed along with the screen.
    std::function<void(bool)> finish = std::exchange(going->pendingSave, {});
    going.reset();
    EXPECT_FALSE(answer);
    finish(true);
    // The save reported success, but with the screen gone the answer must still be false.
    EXPECT_EQ(answer, false);

    // It goes while the question is up.
    std::vector<platform::AlertPresenter::Answer> later;
    // Keeps each answer callback instead of calling it, which leaves the question open while the
    // test destroys the screen.
    struct Holding : platform::AlertPresenter {
        std::vector<Answer>* answers;
        void present(const AlertSpec&, QWidget*, Answer answer) override { answers->push_back(std::move(answer)); }
    };
    auto holding = std::make_unique<Holding>();
    holding->answers = &later;
    platform::AlertPresenter::replaceShared(std::move(holding));
    going = std::make_unique<Screen>();
    answer.reset();
    Alert::confirmCancelEditingIfNeeded(&window, going.get(), [&](bool value) { answer = value; });
    going.reset();
    ASSERT_EQ(later.size(), 1u);
    // Index 0 chooses Save, but no screen is left to save.
    later[0](0);
    EXPECT_EQ(answer, false);
}

TEST_F(AlertTest, DontSaveRevertsAndCancelStays)
{
    Screen screen;
    std::optional<bool> answer;
    button = 1;
    Alert::confirmCancelEditingIfNeeded(&window, &screen, [&](bool value) { answer = value; });
    EXPECT_EQ(answer, true);
    // Discarding goes through the screen's cancel, exactly once.
    EXPECT_EQ(screen.cancels, 1);

    // The cancel above ended the edit, so it is reopened for the next question.
    screen.editing = true;
    button = 2;
    Alert::confirmCancelEditingIfNeeded(&window, &screen, [&](bool value) { answer = value; });
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(screen.editing);

    // Nothing to lose: no question.
    screen.changes = false;
    const auto before = asked.size();
    // The null window makes this stricter: had a question been presented, it would have been
    // answered with cancel, giving false.
    Alert::confirmCancelEditingIfNeeded(nullptr, &screen, [&](bool value) { answer = value; });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(asked.size(), before);
}

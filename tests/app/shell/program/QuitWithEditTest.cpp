// Quitting never drops an edit unasked: the Quit key, File › Quit, closing the window and the
// desktop session ending all ask whether to save it. Save stores it and lets the program end,
// Don't Save lets it end with the library as it was, Cancel keeps the program and the edit, and
// a save that fails says so and keeps both; Return answers Save and Escape Cancel. Wide and
// narrow.
#include "app/library/RecipeBar.h"
#include "app/shell/Localized.h"
#include "app/store/AppGroupPaths.h"
#include "framework/ui/Localized.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/RefusedWrites.h"
#include "tests/support/ShownAlert.h"

#include <QMessageBox>
#include <QPushButton>

using namespace nimo;

namespace {

class QuitWithEditTest : public test::WholeProgram {
protected:
    // The desktop's side of a session that ends, as a session manager that lets the program ask.
    struct EndingSession : Program::SessionEnding {
        bool allowsInteraction() override { return interaction; }
        void release() override { released = true; }
        void cancel() override { cancelled = true; }
        bool interaction = true;
        bool released = false;
        bool cancelled = false;
    };

    enum class Way { key, menu, closeWindow, sessionEnds };
    enum class Answer { save, dontSave, cancel, returnKey, escapeKey, failedSave };

    // A new recipe of the library, opened in a window of the width, its title edited; its id.
    QString editNewRecipe(int width, const QString& title)
    {
        const auto recipe = libraryRecipe(title);
        resize(width, 800);
        openRecipe(recipe);
        editTitle(QStringLiteral(" with Leeks"));
        return recipe->id().value_or(QString());
    }

    // Starts quitting one way, and answers the question about the edit as it comes up; false when
    // no question came.
    bool quitAndAnswer(Way way, Answer answer, EndingSession& session)
    {
        bool asked = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QMessageBox* box = questionShown();
            if (!box)
                return;
            watch.stop();
            asked = true;
            give(box, answer);
        });
        watch.start();
        switch (way) {
        case Way::key:
            key(Qt::Key_Q, Qt::ControlModifier);
            break;
        case Way::menu:
            EXPECT_TRUE(chooseFromMenuBar(localized::text(QStringLiteral("menu.File")),
                                          localized::text(QStringLiteral("menu.Quit"))));
            break;
        case Way::closeWindow:
            // As the desktop's close button asks.
            window->windowHandle()->close();
            break;
        case Way::sessionEnds:
            // The desktop waits for the program's answer.
            program->sessionEnds(session);
            break;
        }
        test::waitFor([&] { return asked; });
        watch.stop();
        settle();
        return asked;
    }

    // The question about the edit, once it is shown over the window.
    QMessageBox* questionShown() const
    {
        for (QMessageBox* each : window->findChildren<QMessageBox*>())
            if (each->isVisible() &&
                each->text().contains(pantry::localized::text(QStringLiteral("alert.cancelediting.Title"))))
                return each;
        return nullptr;
    }

    // Answers as the user does: a click on the button, or a key.
    static void give(QMessageBox* box, Answer answer)
    {
        const auto click = [box](const QString& title) {
            for (QPushButton* button : box->findChildren<QPushButton*>())
                if (button->text() == title) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            ADD_FAILURE() << "no button " << title.toStdString();
        };
        const auto press = [box](Qt::Key key) {
            QApplication::setActiveWindow(box->window());
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused && focused->window() == box->window() ? focused : box, key);
        };
        switch (answer) {
        case Answer::save:
        case Answer::failedSave:
            click(pantry::localized::Save());
            break;
        case Answer::dontSave:
            click(pantry::localized::DontSave());
            break;
        case Answer::cancel:
            click(pantry::localized::Cancel());
            break;
        case Answer::returnKey:
            press(Qt::Key_Return);
            break;
        case Answer::escapeKey:
            press(Qt::Key_Escape);
            break;
        }
    }

    // What the store holds as the recipe's title, read from its file by a new start of the store.
    static std::optional<QString> storedTitle(const QString& id)
    {
        const auto stored = RecipeObject::find(id);
        return stored ? stored->title() : std::nullopt;
    }
};

TEST_F(QuitWithEditTest, everyWayOfQuittingAsksAboutTheEditAndDoesWhatTheAnswerSays)
{
    const QString larder = *AppGroupPaths::storeFolderURL() + QStringLiteral("/Larder.sqlite");
    const struct {
        const char* what;
        Way way;
    } ways[] = {{"the Quit key", Way::key},
                {"File, Quit", Way::menu},
                {"closing the window", Way::closeWindow},
                {"the session ends", Way::sessionEnds}};
    const struct {
        const char* what;
        Answer answer;
        bool leaves;
        bool stored;
    } answers[] = {
        {"Save", Answer::save, true, true},
        {"Don't Save", Answer::dontSave, true, false},
        {"Cancel", Answer::cancel, false, false},
        {"Return", Answer::returnKey, true, true},
        {"Escape", Answer::escapeKey, false, false},
        {"Save, which fails", Answer::failedSave, false, false},
    };
    int made = 0;
    for (int width : {wide, narrow})
        for (const auto& way : ways)
            for (const auto& answer : answers) {
                SCOPED_TRACE(std::string(width == narrow ? "narrow, " : "wide, ") + way.what + ", " + answer.what);
                const QString title = QStringLiteral("Quit Soup %1").arg(++made);
                const QString id = editNewRecipe(width, title);
                if (HasFatalFailure())
                    return;
                std::optional<test::RefusedWrites> refused;
                if (answer.answer == Answer::failedSave) {
                    refused.emplace(larder);
                    ASSERT_TRUE(refused->active());
                }
                EndingSession session;
                ASSERT_TRUE(quitAndAnswer(way.way, answer.answer, session)) << "no question about the edit";

                if (answer.answer == Answer::failedSave) {
                    const auto told = test::shownAlert(window);
                    ASSERT_TRUE(told) << "the failed save was not told";
                    EXPECT_TRUE(told->texts.contains(pantry::localized::text(QStringLiteral("recipe.SaveFailed"))))
                        << told->texts.join(u'|').toStdString();
                    QTest::keyClick(told->box, Qt::Key_Return);
                    settle();
                    refused.reset();
                }
                if (way.way == Way::sessionEnds) {
                    EXPECT_EQ(session.released, answer.leaves);
                    EXPECT_EQ(session.cancelled, !answer.leaves);
                    // The desktop ends the program once every program let it.
                    EXPECT_TRUE(window->isVisible());
                } else if (answer.leaves) {
                    EXPECT_TRUE(test::waitFor([&] { return !window->isVisible(); })) << "the program did not end";
                } else {
                    EXPECT_TRUE(window->isVisible()) << "the program ended";
                }
                if (answer.leaves) {
                    EXPECT_FALSE(recipeScreen()->isEditingRecipe());
                    restartProgram();
                    if (HasFatalFailure())
                        return;
                    EXPECT_EQ(storedTitle(id), answer.stored ? title + QStringLiteral(" with Leeks") : title);
                    continue;
                }
                EXPECT_TRUE(recipeScreen()->isEditingRecipe()) << "the edit was dropped";
                EXPECT_EQ(recipeScreen()->titleView()->string(), title + QStringLiteral(" with Leeks"));
                EXPECT_EQ(storedTitle(id), title);
                // The user lets the edit go by hand before the next case.
                QTest::mouseClick(recipeScreen()->barView()->buttonCancel(), Qt::LeftButton);
                ASSERT_TRUE(test::waitFor([&] { return !recipeScreen()->isEditingRecipe(); }));
            }
}

// A desktop that lets nobody be asked as its session ends still loses no edit: it is saved as
// Save saves it.
TEST_F(QuitWithEditTest, anEditIsSavedWhenTheEndingSessionLetsNobodyBeAsked)
{
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == narrow ? "narrow" : "wide");
        const QString title = width == narrow ? QStringLiteral("Silent Stew") : QStringLiteral("Silent Soup");
        const QString id = editNewRecipe(width, title);
        if (HasFatalFailure())
            return;
        EndingSession session;
        session.interaction = false;
        program->sessionEnds(session);
        EXPECT_FALSE(questionShown());
        EXPECT_TRUE(test::waitFor([&] { return !recipeScreen()->isEditingRecipe(); })) << "the edit was not saved";
        restartProgram();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(storedTitle(id), title + QStringLiteral(" with Leeks"));
    }
}

} // namespace

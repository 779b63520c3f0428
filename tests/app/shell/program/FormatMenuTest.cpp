// The menu bar's Format menu works on the recipe text being edited: the entries that text takes
// are enabled (Heading, Bold and Italic in the steps, Link… in the description) and each marks
// up the chosen words (Link…, and its key, once the user picked the recipe the words link to);
// the others are disabled, and all are while the recipe is only read. Wide and narrow.
#include "app/library/RecipeListQuery.h"
#include "app/library/RecipeSelector.h"
#include "app/shell/Localized.h"
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class FormatMenuTest : public test::WholeProgram {
protected:
    static QString formatTitle() { return localized::text(QStringLiteral("menu.Format")); }

    // The Format menu's entries as the user sees them when the menu is opened from the bar:
    // each title, and whether it is enabled.
    QMap<QString, bool> shownEntries()
    {
        QMap<QString, bool> entries;
        QMenuBar* bar = window->menuBar();
        QAction* format = nullptr;
        for (QAction* each : bar->actions())
            if (each->text().remove(u'&') == formatTitle())
                format = each;
        if (!format) {
            ADD_FAILURE() << "no Format menu";
            return entries;
        }
        const QPoint title = bar->actionGeometry(format).center();
        QTest::mouseClick(bar, Qt::LeftButton, {}, title);
        QMenu* menu = nullptr;
        test::waitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        if (!menu) {
            ADD_FAILURE() << "the Format menu did not open";
            return entries;
        }
        for (QAction* each : menu->actions())
            if (!each->isSeparator())
                entries.insert(each->text().remove(u'&'), each->isEnabled());
        // Closed as it was opened, with a click on its title.
        QTest::mouseClick(bar, Qt::LeftButton, {}, title);
        EXPECT_TRUE(test::waitFor([] { return !QApplication::activePopupWidget(); }));
        giveKeyboardBack();
        return entries;
    }

    // The window has the keyboard back once a menu or a sheet over it closed, as a window manager
    // gives it back (the offscreen platform may leave a closed menu's window active).
    void giveKeyboardBack()
    {
        settle();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window; }));
        settle();
    }

    // Starts an edit of the shown recipe and types one of its texts anew, the last word chosen,
    // as a user does.
    void typeIn(pantry::TextView* (RecipeController::*text)() const, const QString& typed)
    {
        giveKeyboardBack();
        if (!recipeScreen()->isEditingRecipe()) {
            key(Qt::Key_E, Qt::ControlModifier);
            ASSERT_TRUE(test::waitFor([&] { return recipeScreen()->isEditingRecipe(); }));
        }
        pantry::TextView* view = (recipeScreen()->*text)();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
        ASSERT_TRUE(test::waitFor([&] { return QApplication::focusWidget() == view; }));
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(view, typed);
        QTest::keyClick(view, Qt::Key_End);
        QTest::keyClick(view, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        ASSERT_EQ(view->string(), typed);
    }

    // Picks the recipe in the picker that Link… opens.
    void pick(const std::shared_ptr<RecipeObject>& recipe)
    {
        RecipeSelector* picker = nullptr;
        const QString uri = objectUriText(recipe->objectID());
        ASSERT_TRUE(test::waitFor([&] {
            picker = shownWidget<RecipeSelector>(0);
            return picker && picker->rows()->modelIndex(uri).isValid();
        })) << "no picker lists the recipe";
        clickIndex(picker->rows()->collectionView(), picker->rows()->modelIndex(uri));
    }
};

TEST_F(FormatMenuTest, entriesMarkUpTheStepsBeingEditedAndAreDisabledWhileReading)
{
    const auto soup = libraryRecipe(QStringLiteral("Formatted Soup"));
    const auto stew = libraryRecipe(QStringLiteral("Linked Stew"));
    const QString stewLink = QStringLiteral("nimo://recipe/") + stew->id().value_or(QString());
    const QString heading = localized::text(QStringLiteral("text.Heading"));
    const QString bold = localized::text(QStringLiteral("text.Bold"));
    const QString italic = localized::text(QStringLiteral("text.Italic"));
    const QString link = localized::withEllipsis(QStringLiteral("text.Link"));
    using Text = pantry::TextView* (RecipeController::*)() const;
    const Text steps = &RecipeController::instructionsView;
    const Text description = &RecipeController::descriptionView;
    const QMap<QString, bool> inSteps{{heading, true}, {bold, true}, {italic, true}, {link, false}};
    const QMap<QString, bool> inDescription{{heading, false}, {bold, false}, {italic, false}, {link, true}};
    const QString linked = QStringLiteral("Simmer [Linked Stew](%1)").arg(stewLink);
    const struct {
        Text text;
        QMap<QString, bool> enabled;
        QString entry;
        // Chosen with the key rather than from the menu.
        std::optional<QKeySequence> key;
        QString marked;
    } cases[] = {
        {steps, inSteps, heading, {}, QStringLiteral("# Simmer gently")},
        {steps, inSteps, bold, {}, QStringLiteral("Simmer **gently**")},
        {steps, inSteps, italic, {}, QStringLiteral("Simmer *gently*")},
        {description, inDescription, link, {}, linked},
        {description, inDescription, link, QKeySequence(Qt::CTRL | Qt::Key_R), linked},
    };
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == narrow ? "narrow" : "wide");
        resize(width, 800);
        openRecipe(soup);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(shownEntries(),
                  (QMap<QString, bool>{{heading, false}, {bold, false}, {italic, false}, {link, false}}))
            << "while the recipe is read";

        for (const auto& c : cases) {
            SCOPED_TRACE(c.entry.toStdString() + (c.key ? " by its key" : " from the menu"));
            typeIn(c.text, QStringLiteral("Simmer gently"));
            if (HasFatalFailure())
                return;
            if (!c.key) {
                EXPECT_EQ(shownEntries(), c.enabled);
                EXPECT_TRUE(chooseFromMenuBar(formatTitle(), c.entry));
            } else {
                key((*c.key)[0].key(), (*c.key)[0].keyboardModifiers());
            }
            if (c.entry == link)
                pick(stew);
            EXPECT_TRUE(test::waitFor([&] { return (recipeScreen()->*c.text)()->string() == c.marked; }))
                << (recipeScreen()->*c.text)()->string().toStdString();
        }
        QTest::mouseClick(recipeScreen()->barView()->buttonCancel(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !recipeScreen()->isEditingRecipe(); }));
    }
}

} // namespace

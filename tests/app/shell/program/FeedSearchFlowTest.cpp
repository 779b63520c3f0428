// The search of a feed's recipes, wide and narrow: closed, it only says that it searches; the
// field the section hands out opens it with the row of fields it looks in, in the default ones
// (Title and Ingredients), and a field turned on there widens what it finds.
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedsContent.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace nimo;

namespace {

class FeedSearchFlow : public test::WholeProgram {
protected:
    static QStringList shownTitles()
    {
        QStringList titles;
        for (const auto& recipe : feedList()->recipes())
            titles << recipe->string(QStringLiteral("title")).value_or(QString());
        titles.sort();
        return titles;
    }

    static bool scopesShown()
    {
        const QList<QAbstractButton*> buttons = feedList()->scopeButtons();
        return !buttons.isEmpty() &&
               std::all_of(buttons.begin(), buttons.end(), [](auto* b) { return b->isVisible(); });
    }
};

TEST_F(FeedSearchFlow, theSearchOpensWithItsScopesAndATurnedOnFieldWidensIt)
{
    const auto feed = subscribedFeed(QStringLiteral("Weekday Kitchen"));
    feedRecipe(feed, QStringLiteral("Saffron rice"),
               {{QStringLiteral("ingredients"), QStringLiteral("2 eggs\n1 cup milk")},
                {QStringLiteral("instructions"), QStringLiteral("Simmer.")}});
    feedRecipe(feed, QStringLiteral("Leek soup"),
               {{QStringLiteral("ingredients"), QStringLiteral("2 eggs\n1 cup milk")},
                {QStringLiteral("instructions"), QStringLiteral("Finish with saffron.")}});

    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        chooseFeed(QStringLiteral("Weekday Kitchen"));
        ASSERT_TRUE(test::waitFor([] { return feedList()->recipes().size() == 2; }));
        QLineEdit* field = feedList()->searchField();
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Search")) << "no search is open";
        EXPECT_FALSE(scopesShown());

        // The field the section hands out is the list's, and taking the keyboard opens it.
        ASSERT_EQ(Content::feeds().searchController(), field);
        field->setFocus(Qt::ShortcutFocusReason);
        ASSERT_TRUE(test::waitFor([] { return scopesShown(); })) << "the open search shows no scopes";
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Search in Weekday Kitchen"));
        const QList<QAbstractButton*> scopes = feedList()->scopeButtons();
        ASSERT_GE(scopes.size(), 3);
        EXPECT_TRUE(scopes[0]->isChecked() && scopes[1]->isChecked() && !scopes[2]->isChecked())
            << "a search starts in Title and Ingredients";

        QTest::keyClicks(field, QStringLiteral("saffron"));
        EXPECT_TRUE(test::waitFor([] { return shownTitles() == QStringList{QStringLiteral("Saffron rice")}; }));
        QTest::mouseClick(scopes[2], Qt::LeftButton); // Instructions
        EXPECT_TRUE(test::waitFor([] {
            return shownTitles() == QStringList{QStringLiteral("Leek soup"), QStringLiteral("Saffron rice")};
        })) << "the instructions were not searched";

        // Emptied and left, the search closes; it opens again in the default fields.
        field->setFocus(Qt::MouseFocusReason);
        field->clear();
        field->clearFocus();
        ASSERT_TRUE(test::waitFor([] { return !scopesShown(); }));
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Search"));
        field->setFocus(Qt::ShortcutFocusReason);
        ASSERT_TRUE(test::waitFor([] { return scopesShown(); }));
        EXPECT_FALSE(feedList()->scopeButtons()[2]->isChecked());
        field->clearFocus();
        settle();
    }
}

} // namespace

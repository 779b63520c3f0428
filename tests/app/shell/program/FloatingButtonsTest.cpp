// The buttons that float over the screens, the recipe list's count pill and the recipe's round
// back button, cover no text that stays where it is (a title, the search field and its scopes)
// on a small dense screen: 1366x768 pixels at scale 2, wide and narrow, in the window as it
// opens there and in one a little shorter, with and without a search open. Rows that scroll
// under a floating button scroll clear of it and are not counted. The screen is a child program
// started on an offscreen screen of that size at that scale (the scale is read once, when the
// application starts).
#include "app/library/RecipeListController.h"
#include "framework/ui/FloatingToolbar.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/ChildOnScreens.h"
#include "tests/support/DrawnItems.h"

#include <QScreen>

using namespace nimo;

namespace {

// Set only in the child program: the screen it runs on, for the messages.
constexpr char floatingButtonsScreen[] = "NIMO_FLOATING_BUTTONS_SCREEN";

QString placeText(const QRectF& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

class FloatingButtonsOnThisScreen : public test::WholeProgram {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(floatingButtonsScreen))
            GTEST_SKIP() << "runs in the child program of FloatingButtonsOnASmallScreen.coverNoText";
        WholeProgram::SetUp();
    }

    QRect windowRect(const QWidget* widget) const { return {widget->mapTo(window, QPoint(0, 0)), widget->size()}; }

    // The texts the window draws that stay put (in the window's coordinates), the floating
    // button left out: every text but the rows of lists, which scroll clear of it.
    QList<test::DrawnItem> fixedTexts(QWidget* floating) const
    {
        floating->hide();
        QList<test::DrawnItem> texts;
        for (const test::DrawnItem& item : test::drawnItems(window))
            if (item.kind == test::DrawnItem::Kind::text)
                texts << item;
        floating->show();
        for (const QAbstractItemView* list : window->findChildren<QAbstractItemView*>()) {
            if (!list->isVisible())
                continue;
            const QRect rows = windowRect(list->viewport());
            texts.removeIf([&](const test::DrawnItem& item) { return rows.contains(item.rect.center().toPoint()); });
        }
        return texts;
    }

    void expectCoversNoText(const char* what, QWidget* floating)
    {
        ASSERT_TRUE(floating && floating->isVisible()) << what << " is not shown";
        const QRect covers = windowRect(floating);
        for (const test::DrawnItem& text : fixedTexts(floating))
            EXPECT_FALSE(text.rect.intersects(covers))
                << what << " at " << placeText(covers).toStdString() << " covers \"" << text.text.toStdString()
                << "\" at " << placeText(text.rect).toStdString();
    }
};

TEST_F(FloatingButtonsOnThisScreen, coverNoText)
{
    SCOPED_TRACE(qEnvironmentVariable(floatingButtonsScreen).toStdString());
    const QRect area = window->screen()->availableGeometry();
    const int opened = window->height();
    std::shared_ptr<RecipeObject> recipe;
    for (const char* title : {"Red Lentil Soup", "Barley Bread", "Carrot Cake"})
        recipe = libraryRecipe(QString::fromLatin1(title));
    for (int width : {wide, area.width()})
        for (int height : {opened, opened - 40}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 high").arg(width == wide ? "wide" : "narrow").arg(height).toStdString());
            resize(width, height);
            showList();
            QWidget* pill = recipes().list()->countButton();
            while (pill && !qobject_cast<pantry::FloatingToolbar*>(pill))
                pill = pill->parentWidget();
            ASSERT_TRUE(test::waitFor([&] { return pill && pill->isVisible(); })) << "no count pill";
            expectCoversNoText("the count pill", pill);
            key(Qt::Key_F, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a"));
            settle();
            expectCoversNoText("the count pill over a search", pill);
            key(Qt::Key_Escape);

            openRecipe(recipe);
            settle();
            if (root()->compactController())
                expectCoversNoText("the back button", recipeScreen()->closeButton());
        }
}

TEST(FloatingButtonsOnASmallScreen, coverNoText)
{
    if (!qEnvironmentVariableIsEmpty(floatingButtonsScreen))
        GTEST_SKIP() << "the child program's own run";
    test::runOnScreens({{QStringLiteral("Screen"), QRect(0, 0, 1366, 768)}}, 2,
                       QStringLiteral("FloatingButtonsOnThisScreen.*"), floatingButtonsScreen,
                       QStringLiteral("1366x768 at 2"));
}

} // namespace

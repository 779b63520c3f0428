// The buttons that float over the screens, the recipe list's count pill and the recipe's round
// back button, cover no text that stays where it is (a title, the search field and its scopes)
// and the back button no symbol (the source's) on small dense screens: 1366x768 and 1024x600
// pixels at scale 2, wide and narrow, in the window as it opens there and in one a little
// shorter, with and without a search open. Rows that scroll under a floating button scroll clear
// of it and are not counted, but for the list's first row, which may be the only one shown. The
// screen is a child program started on an offscreen screen of that size at that scale (the
// scale is read once, when the application starts).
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

    // The texts, and with symbols the pictures, the window draws that stay put (in the window's
    // coordinates), the floating button left out: all but the rows of lists, which scroll clear
    // of it.
    QList<test::DrawnItem> fixedTexts(QWidget* floating, bool symbols) const
    {
        floating->hide();
        QList<test::DrawnItem> texts;
        for (const test::DrawnItem& item : test::drawnItems(window))
            if (item.kind == test::DrawnItem::Kind::text || symbols)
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

    void expectCoversNoText(const char* what, QWidget* floating, bool symbols = false)
    {
        ASSERT_TRUE(floating && floating->isVisible()) << what << " is not shown";
        const QRect covers = windowRect(floating);
        for (const test::DrawnItem& text : fixedTexts(floating, symbols))
            EXPECT_FALSE(text.rect.intersects(covers))
                << what << " at " << placeText(covers).toStdString() << " covers \"" << text.text.toStdString()
                << "\" at " << placeText(text.rect).toStdString() << (text.text.isEmpty() ? " (a symbol)" : "");
    }

    // The list scrolled to its top: the title of its first row, which may be the only one it
    // shows, stays clear of the pill, which no scrolling could move it out from under. Rows too
    // short to show a title show none.
    void expectClearOfTopRowTitle(QWidget* pill)
    {
        QAbstractItemView* rows = recipes().list()->rows()->collectionView();
        rows->scrollToTop();
        settle();
        const QRect shown = windowRect(rows->viewport());
        if (shown.height() < 40)
            return;
        // Past the room above the first row.
        QRect first;
        for (QModelIndex at = rows->indexAt(QPoint(1, 0)); at.isValid() && first.height() < 40;
             at = rows->indexAt(QPoint(1, first.bottom() + 1)))
            first = rows->visualRect(at);
        ASSERT_GE(first.height(), 40) << "no row at the list's top";
        const QRect row = first.translated(shown.topLeft()).intersected(shown);
        const QRect covers = windowRect(pill);
        pill->hide();
        const QList<test::DrawnItem> drawn = test::drawnItems(window);
        pill->show();
        // The title is the row's first line of text.
        const test::DrawnItem* title = nullptr;
        for (const test::DrawnItem& item : drawn)
            if (item.kind == test::DrawnItem::Kind::text && row.contains(item.rect.center().toPoint()) &&
                (!title || item.rect.top() < title->rect.top()))
                title = &item;
        ASSERT_TRUE(title) << "the top row at " << placeText(row).toStdString() << " shows no title";
        EXPECT_FALSE(title->rect.intersects(covers))
            << "the count pill at " << placeText(covers).toStdString() << " covers the top row's title \""
            << title->text.toStdString() << "\" at " << placeText(title->rect).toStdString();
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
            expectClearOfTopRowTitle(pill);
            key(Qt::Key_F, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a"));
            settle();
            expectCoversNoText("the count pill over a search", pill);
            key(Qt::Key_Escape);

            openRecipe(recipe);
            settle();
            if (root()->compactController())
                expectCoversNoText("the back button", recipeScreen()->closeButton(), true);
        }
}

TEST(FloatingButtonsOnASmallScreen, coverNoText)
{
    if (!qEnvironmentVariableIsEmpty(floatingButtonsScreen))
        GTEST_SKIP() << "the child program's own run";
    for (const QSize& screen : {QSize(1366, 768), QSize(1024, 600)})
        test::runOnScreens({{QStringLiteral("Screen"), QRect(QPoint(0, 0), screen)}}, 2,
                           QStringLiteral("FloatingButtonsOnThisScreen.*"), floatingButtonsScreen,
                           QStringLiteral("%1x%2 at 2").arg(screen.width()).arg(screen.height()));
}

} // namespace

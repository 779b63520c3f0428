// A recipe list with nothing to show says what is missing in a plain, faint line over where it
// is missing (the searched words, the entry or feed) in bold: the Recipes list searched and on
// an empty category, a feed's list and the picker of cook mode, in the wide window and the
// narrow one.
#include "app/browser/FeedRecipesController.h"
#include "app/cooking/CookingController.h"
#include "app/library/RecipeSelector.h"
#include "framework/ui/Color.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/SegmentedControl.h"
#include "framework/viewer/InfoView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"

#include <QLineEdit>

using namespace nimo;

namespace {

class EmptyListMessageFlow : public test::WholeProgram, public ::testing::WithParamInterface<int> {
protected:
    struct Line {
        QString text;
        QColor color;
        bool bold = false;
    };

    // The lines the message shows, top to bottom, each with the colour and weight it is drawn in.
    static QList<Line> shownLines(pantry::MessageView* message)
    {
        QMap<int, Line> lines;
        for (const test::DrawnItem& each : test::drawnItems(message->label())) {
            if (each.kind != test::DrawnItem::Kind::text)
                continue;
            Line& line = lines[qRound(each.rect.center().y())];
            if (line.text.isEmpty()) {
                line.color = each.color;
                line.bold = each.font.weight() >= QFont::Bold;
            }
            line.text += each.text;
        }
        QList<Line> shown;
        for (Line& each : lines) {
            each.text = each.text.simplified();
            shown.append(each);
        }
        return shown;
    }

    // The message reads the two lines in their looks: the first plain and faint, the second bold.
    static void expectMessage(pantry::MessageView* message, const QString& first, const QString& second)
    {
        ASSERT_TRUE(test::waitFor([&] { return message->isVisible() && message->text() == second; }))
            << "the message reads " << message->text().value_or(QString()).toStdString();
        const QList<Line> lines = shownLines(message);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0].text, first);
        EXPECT_EQ(lines[0].color.rgba(), pantry::Color::tertiaryText().resolved(message).rgba());
        EXPECT_FALSE(lines[0].bold) << first.toStdString();
        EXPECT_EQ(lines[1].text, second);
        EXPECT_EQ(lines[1].color.rgba(), pantry::Color::secondaryText().resolved(message).rgba());
        EXPECT_TRUE(lines[1].bold) << second.toStdString();
    }

    static void search(QLineEdit* field, const QString& words)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, words);
        settle();
    }

    // The sidebar's entry chosen with a click, the narrow window's sheet at rest again.
    void chooseEntry(const QString& title)
    {
        ItemList* rows = sidebarRows();
        QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {}, rowCentre(rows, title));
        settle();
        if (SheetBar* bar = root()->compactController() ? root()->compactController()->sheetBar() : nullptr) {
            ASSERT_TRUE(test::waitFor([&] { return bar->translation() == 0; }));
        }
    }
};

TEST_P(EmptyListMessageFlow, theMissingPlainOverWhereItIsMissingInBold)
{
    const bool wideWindow = GetParam() == wide;
    resize(GetParam(), 800);
    const QString shelf = wideWindow ? QStringLiteral("Empty shelf") : QStringLiteral("Bare shelf");
    libraryCategory(shelf);
    const auto soup = libraryRecipe(QStringLiteral("Leek soup"));
    soup->setString(QStringLiteral("instructions"), QStringLiteral("Chop the leeks.\nBoil them."));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());

    showList();
    search(recipes().list()->searchField(), QStringLiteral("zzqx"));
    expectMessage(recipes().list()->messageView(), QStringLiteral("No recipes matching"), QStringLiteral("zzqx"));
    QTest::keyClick(recipes().list()->searchField(), Qt::Key_Escape);
    settle();

    openRecipe(soup);
    CookingController& cookMode = startCooking();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cookMode));
    QWidget* add = cookMode.cookingsSelector()->addButton();
    QTest::mouseClick(add, Qt::LeftButton);
    RecipeSelector* picker = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (picker = shownWidget<RecipeSelector>(0)) != nullptr; })) << "no picker";
    search(picker->searchField(), QStringLiteral("qqzx"));
    auto* message = picker->findChild<pantry::MessageView*>();
    ASSERT_TRUE(message);
    expectMessage(message, QStringLiteral("No recipes matching"), QStringLiteral("qqzx"));
    closeOtherWindows();
    cookMode.close();
    ASSERT_TRUE(test::waitFor([&] { return !cookMode.isPresented(); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    showList();
    chooseEntry(shelf);
    expectMessage(recipes().list()->messageView(), QStringLiteral("No recipes in"), shelf);

    const QString feed = wideWindow ? QStringLiteral("Quiet soups") : QStringLiteral("Quiet stews");
    subscribedFeed(feed);
    chooseFeed(feed);
    expectMessage(feedList()->messageView(), QStringLiteral("No recipes in"), feed);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EmptyListMessageFlow, ::testing::Values(420, 1100),
                         [](const auto& info) { return info.param > 700 ? "wide" : "narrow"; });

} // namespace

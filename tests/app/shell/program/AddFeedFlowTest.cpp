// Adding a feed from the sidebar's Feeds row at the address of a server that takes the
// connection and never answers: Return in the address field searches, and the sheet stops
// waiting and says that the site did not answer. Opened from the narrow window's raised
// sheet, the screen comes with the sheet lowered.
#include "app/browser/AddFeedViewController.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/SheetBar.h"
#include "framework/ui/MessageViews.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

using namespace nimo;

namespace {

class AddFeedFlow : public test::WholeProgram { };

TEST_F(AddFeedFlow, aSiteThatNeverAnswersEndsTheWaitWithAMessage)
{
    // Connections are taken (the system completes them) and never read or answered.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    resize(wide, 800);
    const auto row = sidebarRow(QStringLiteral("Feeds"));
    ASSERT_TRUE(row.second.isValid()) << "no Feeds row in the sidebar";
    const QPoint at = row.first->visualRect(row.second).center();
    ASSERT_TRUE(choose([&] { rightClick(row.first->viewport(), at); }, QStringLiteral("Add Feed…")));
    auto* sheet = shownWidget<AddFeedViewController>();
    ASSERT_TRUE(sheet);

    QTest::keyClicks(sheet->textField(), QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    QTest::keyClick(sheet->textField(), Qt::Key_Return);
    ASSERT_TRUE(sheet->isVisible()) << "Return searches and keeps the sheet";
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(sheet->isSearching());
    // The page's and its feed/ address's own time-outs would end the wait only after two
    // minutes; the sheet ends it well before.
    ASSERT_TRUE(test::waitFor([&] { return sheet->messageView()->isVisible(); }, 90000))
        << "still waiting after " << clock.elapsed() / 1000 << " s";
    EXPECT_FALSE(sheet->isSearching());
    const QString told = pantry::MessageView::composedText(sheet->messageView()->title(), sheet->messageView()->text());
    EXPECT_EQ(told.toStdString(), "No answer\nThe site didn't answer in time. Try again later.");
    for (QLabel* label : sheet->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text() == QStringLiteral("…")) << "the sheet still shows it waits";
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    EXPECT_TRUE(sheet->feeds().isEmpty());
}

TEST_F(AddFeedFlow, addingAFeedFromTheNarrowWindowsSheetLowersTheSheet)
{
    resize(narrow, 800);
    Content::setCurrent(Content::feeds());
    settle();
    ItemList* rows = sidebarRows();
    SheetBar* bar = root()->compactController()->sheetBar();
    ASSERT_TRUE(bar->isExpanded());
    ASSERT_TRUE(choose([&] { rightClick(rows->view()->viewport(), rowCentre(rows, QStringLiteral("Feeds"))); },
                       QStringLiteral("Add Feed…")));
    EXPECT_TRUE(shownWidget<AddFeedViewController>()) << "no screen to add a feed came";
    EXPECT_TRUE(test::waitFor([&] { return !bar->isExpanded() && bar->translation() == 0; }))
        << "the sheet stays raised";
}

} // namespace

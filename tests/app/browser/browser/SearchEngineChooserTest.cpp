#include "app/browser/PreferredBrowserView.h"
#include "framework/model/Settings.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace nimo;

// Each engine's button shows its title and its host whole, at every width the browser gives the
// chooser, and a click chooses that engine.
TEST(SearchEngineChooser, eachButtonShowsItsTitleAndHostWholeAndChoosesItsEngine)
{
    int handled = 0;
    PreferredBrowserView chooser([&] { ++handled; });
    for (const int width : {260, 320, 700}) {
        SCOPED_TRACE(width);
        chooser.resize(width, 700);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        // The layouts nested in the window take a turn each to follow its new width.
        for (int turn = 0; turn < 5; ++turn)
            QApplication::processEvents();
        for (const auto& engine : pantry::Settings::availableSearchEngines()) {
            auto* button = chooser.findChild<QPushButton*>(engine.title);
            ASSERT_TRUE(button) << engine.title.toStdString();
            QStringList shown;
            for (QLabel* label : button->findChildren<QLabel*>()) {
                if (label->text().isEmpty())
                    continue;
                shown << label->text();
                EXPECT_TRUE(button->rect().contains(label->geometry())) << label->text().toStdString() << " is cut";
                EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
            EXPECT_EQ(shown, QStringList({engine.title, engine.url}));
        }
    }
    QTest::mouseClick(chooser.findChild<QPushButton*>(QStringLiteral("Ecosia")), Qt::LeftButton);
    EXPECT_EQ(pantry::Settings::shared().searchEngine(), QStringLiteral("Ecosia"));
    EXPECT_EQ(handled, 1);
}

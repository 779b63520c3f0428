#include "app/browser/PreferredBrowserView.h"
#include "framework/model/Settings.h"
#include "framework/ui/Color.h"
#include "platform/ui/Traits.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

// Whether the picture holds a pixel of nearly the colour: the strokes of text drawn in it.
bool drawnIn(const QImage& picture, const QColor& colour)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                24)
                return true;
        }
    return false;
}

} // namespace

// The engines' titles and hosts are drawn in the tint, as the buttons around them are, in light
// and in dark.
TEST(SearchEngineChooser, titlesAndHostsAreDrawnInTheTint)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        platform::AppearanceState::shared().setDarkOverride(dark);
        PreferredBrowserView chooser({});
        chooser.resize(400, 700);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        const QColor tint = pantry::Color::applicationTint().resolved(&chooser);
        const QColor text = pantry::Color::text().resolved(&chooser);
        for (QLabel* label : chooser.findChild<QPushButton*>(QStringLiteral("Bing"))->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            const QImage drawn = label->grab().toImage();
            EXPECT_TRUE(drawnIn(drawn, tint)) << label->text().toStdString() << " is not in the tint";
            EXPECT_FALSE(drawnIn(drawn, text)) << label->text().toStdString() << " is in the text colour";
        }
    }
    platform::AppearanceState::shared().setDarkOverride(std::nullopt);
}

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

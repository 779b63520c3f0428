// The scanner opened through File › Scan Recipe in a light program, wide and narrow: its
// sources stand in one column, their symbols centred on one line and their titles starting
// together whatever their lengths, and the Files dialog it opens is as dark as the scanner.
#include "app/scanner/ScannerViewController.h"
#include "framework/model/Settings.h"
#include "framework/ui/Button.h"
#include "framework/ui/Font.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QFileDialog>

using namespace nimo;

namespace {

constexpr int automaticAppearance = 0, lightAppearance = 2;

class ScannerSourcesFlow : public test::WholeProgram {
protected:
    void TearDown() override
    {
        WholeProgram::TearDown();
        pantry::Settings::shared().setAppAppearance(automaticAppearance);
    }
};

// The first and last column of the picture in which something is drawn, from `from` up to
// (not including) `to`; none when nothing is. The top right corner is the button's background.
std::optional<std::pair<int, int>> drawnColumns(const QImage& shot, int from, int to)
{
    const QColor background = shot.pixelColor(shot.width() - 1, 0);
    std::optional<std::pair<int, int>> found;
    for (int x = qMax(0, from); x < qMin(to, shot.width()); ++x)
        for (int y = 0; y < shot.height(); ++y) {
            const QColor pixel = shot.pixelColor(x, y);
            if (qAbs(pixel.lightness() - background.lightness()) + qAbs(pixel.hue() - background.hue()) / 4 > 40) {
                found = found ? std::pair{found->first, x} : std::pair{x, x};
                break;
            }
        }
    return found;
}

TEST_F(ScannerSourcesFlow, theSourcesLineUpAndTheFilesDialogIsDarkInALightProgram)
{
    pantry::Settings::shared().setAppAppearance(lightAppearance);
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        ASSERT_TRUE(chooseFromMenuBar(QStringLiteral("File"), QStringLiteral("Scan Recipe")));
        auto* scanner = shownWidget<ScannerViewController>();
        ASSERT_TRUE(scanner);

        // A column two body sizes wide holds the symbols, centred; the titles start half a body
        // size after it.
        const QFont font = pantry::Font::preferredFont(pantry::TextStyle::body);
        const double body = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
        for (pantry::Button* source : {scanner->scanButton(), scanner->cameraButton(), scanner->photoLibraryButton(),
                                       scanner->filesButton()}) {
            // Scan is offered once a scanner is found, Camera with a camera.
            if (!source || source->isHidden())
                continue;
            SCOPED_TRACE(source->text().toStdString());
            EXPECT_EQ(source->size(), QSize(qRound(15 * body), qRound(2 * body)));
            const QImage shot = source->grab().toImage();
            const auto symbol = drawnColumns(shot, 0, qRound(2 * body));
            ASSERT_TRUE(symbol) << "no symbol in the first column";
            EXPECT_NEAR((symbol->first + symbol->second + 1) / 2.0, body, 2.0) << "the symbol is not centred";
            EXPECT_FALSE(drawnColumns(shot, qRound(2 * body), qRound(2.5 * body) - 1)) << "no gap before the title";
            const auto title = drawnColumns(shot, qRound(2 * body), shot.width());
            ASSERT_TRUE(title) << "no title";
            EXPECT_NEAR(title->first, 2.5 * body, 3.0) << "the title does not start on the common line";
        }

        QTest::mouseClick(scanner->filesButton(), Qt::LeftButton);
        auto* picker = shownWindow<QFileDialog>();
        ASSERT_TRUE(picker) << "no file dialog";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
        EXPECT_LT(picker->palette().color(QPalette::Window).lightness(), 100);
        EXPECT_GT(picker->palette().color(QPalette::WindowText).lightness(), 155);
        EXPECT_LT(picker->palette().color(QPalette::Base).lightness(), 100);
        // As drawn: dark from edge to edge, the light being its texts.
        const QImage shot = picker->grab().toImage();
        qint64 light = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                light += shot.pixelColor(x, y).lightness() > 160;
        EXPECT_LT(light, qint64(shot.width()) * shot.height() / 10) << "light pixels: " << light;
        closeOtherWindows();
    }
}

} // namespace

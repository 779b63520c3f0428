// A recipe's landscape picture shows whole in the strip at the head of the recipe: a bar along
// its right edge is on screen at the strip's right end, in the wide window, the narrow one and
// across a resize. Pictures pasted into or deleted from the strip while editing are taken back
// and brought back with the keys, and the edit saves what the strip shows. Where scanning is
// installed the strip offers Scan, which adds every page of the scanner in one step; the scan is
// presented over the window while it runs and belongs to the edit that started it.
#include "app/shell/Localized.h"
#include "app/store/RecipeObject.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Image.h"
#include "framework/ui/ImagesView.h"
#include "framework/ui/Localized.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/SaneTestDevice.h"
#include "tests/support/ShownAlert.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QMimeData>
#include <QImage>
#include <QPainter>

using namespace nimo;

namespace {

constexpr QSize pictureSize(1008, 567);
constexpr int barWidth = 40;
const QColor barColour(0, 0, 255);

class PictureStripFlow : public test::WholeProgram {
protected:
    // A pale landscape picture with a blue bar along its right edge.
    static QByteArray barredPicture()
    {
        QImage picture(pictureSize, QImage::Format_RGB32);
        picture.fill(QColor(250, 240, 200));
        QPainter(&picture).fillRect(pictureSize.width() - barWidth, 0, barWidth, pictureSize.height(), barColour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }

    static bool isBar(QColor colour) { return colour.blue() > 200 && colour.red() < 60 && colour.green() < 60; }

    // The columns of the strip, as drawn, that show the bar across its middle.
    static QList<int> barColumns(pantry::ImagesView* strip)
    {
        const QImage shown = strip->grab().toImage();
        const double ratio = shown.width() / double(std::max(1, strip->width()));
        QList<int> columns;
        for (int x = 0; x < shown.width(); ++x)
            if (isBar(shown.pixelColor(x, shown.height() / 2)))
                columns.append(qRound(x / ratio));
        return columns;
    }
};

TEST_F(PictureStripFlow, aLandscapePictureShowsWholeWithItsRightEdge)
{
    const auto recipe = libraryRecipe(QStringLiteral("Beach picnic"));
    ASSERT_EQ(recipe->setImages(
                  {RecipeImageObject::make(*pantry::Image::with(barredPicture()), *Store::shared().viewContext())}),
              std::nullopt);
    ASSERT_TRUE(Store::shared().saveViewContext().ok());

    const std::pair<int, const char*> windows[] = {{wide, "wide"}, {narrow, "narrow"}, {wide, "wide again"}};
    for (const auto& [width, name] : windows) {
        SCOPED_TRACE(name);
        resize(width, 800);
        openRecipe(recipe);
        pantry::ImagesView* strip = recipeScreen()->imagesView();
        ASSERT_TRUE(test::waitFor([&] { return strip->isVisible() && strip->height() > 0; }));
        settle();
        const QList<int> bar = barColumns(strip);
        ASSERT_FALSE(bar.isEmpty()) << "the bar at the picture's right edge is not on screen; the strip is "
                                    << strip->width() << " wide and " << strip->height() << " high";
        // The picture spans the strip: its bar, as wide as the picture shows it, ends at the
        // strip's right end.
        const double shownBar = barWidth * strip->height() / double(pictureSize.height());
        EXPECT_NEAR(bar.size(), shownBar, 3);
        EXPECT_GE(bar.last(), strip->width() - 3);
        EXPECT_NEAR(strip->height(), strip->width() * pictureSize.height() / double(pictureSize.width()), 2)
            << "the strip's height is not the picture's at the strip's width";
    }
}

TEST_F(PictureStripFlow, pastedAndDeletedPicturesAreUndoneAndRedoneWithTheKeys)
{
    int made = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const auto recipe = libraryRecipe(QStringLiteral("Pasted tart %1").arg(++made));
        pantry::ImagesView* strip = editPictures(recipe);
        ASSERT_TRUE(strip->addImagesButton()->isVisible()) << "the edit did not start";

        auto* copied = new QMimeData;
        copied->setData("image/png", barredPicture());
        QApplication::clipboard()->setMimeData(copied);
        ASSERT_TRUE(choose([&] { QTest::mouseClick(strip->addImagesButton(), Qt::LeftButton); },
                           pantry::localized::text(QStringLiteral(".Paste"))));
        ASSERT_TRUE(test::waitFor([&] { return strip->images().size() == 1; })) << "the picture was not pasted";
        EXPECT_EQ(strip->undoStack()->undoText(), pantry::localized::text(QStringLiteral("image.AddImage")));

        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(test::waitFor([&] { return strip->images().isEmpty(); })) << "undo left the pasted picture";
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(test::waitFor([&] { return strip->images().size() == 1; })) << "redo did not bring it back";

        // Its delete badge, then the step taken back.
        auto* badge = strip->container()->imageViews.first()->deleteImageButton();
        ASSERT_TRUE(test::waitFor([&] { return badge->isVisible(); }));
        QTest::mouseClick(badge, Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return strip->images().isEmpty(); })) << "the badge did not delete";
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(test::waitFor([&] { return strip->images().size() == 1; })) << "undo did not restore the deleted";

        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(
            test::waitFor([&] { return !recipeScreen()->isEditingRecipe() && recipe->allImages().size() == 1; }))
            << "the save did not keep the picture shown";
        // A saved edit leaves no step to take back.
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(strip->images().size(), 1);
    }
}

// What the program knows of scanning it learns as it starts, from SANE's configuration alone:
// without a backend the strip has no Scan; with one it offers Scan, and choosing it looks for a
// scanner and adds all its pages as one step, or says that there is none. Wide and narrow.
TEST_F(PictureStripFlow, scanIsOfferedWhereScanningIsInstalledAndAddsAllPagesInOneStep)
{
    const QString scan = pantry::localized::text(QStringLiteral(".Scan"));
    const struct {
        const char* name;
        test::SaneTestDevice device;
    } setups[] = {{"nothing installed", test::SaneTestDevice::absent},
                  {"installed, no scanner", test::SaneTestDevice::none},
                  {"a scanner with a feeder", test::SaneTestDevice::quick}};
    int made = 0;
    for (const auto& setup : setups) {
        ASSERT_TRUE(test::useSaneTestDevice(setup.device));
        restartProgram();
        for (int width : {wide, narrow}) {
            SCOPED_TRACE(std::string(setup.name) + (width == wide ? ", wide" : ", narrow"));
            resize(width, 800);
            openRecipe(libraryRecipe(QStringLiteral("Scanned stew %1").arg(++made)));
            key(Qt::Key_E, Qt::ControlModifier);
            ASSERT_TRUE(test::waitFor([&] { return recipeScreen()->isEditingRecipe(); }));
            pantry::ImagesView* strip = recipeScreen()->imagesView();
            ASSERT_TRUE(test::waitFor([&] { return strip->addImagesButton()->isVisible(); }));
            const auto open = [&] { QTest::mouseClick(strip->addImagesButton(), Qt::LeftButton); };
            bool offered = false;
            ASSERT_TRUE(withMenu(open, [&](QMenu* menu) {
                offered = test::findAction(menu, scan) != nullptr;
                QTest::keyClick(menu, Qt::Key_Escape);
            }));
            // The keys go where the focus comes back to once the menu is gone; offscreen, nothing
            // gives the window back its activation as a desktop does.
            window->activateWindow();
            ASSERT_TRUE(test::waitFor([&] {
                const QWidget* focused = QApplication::focusWidget();
                return focused && focused->window() == window;
            }));
            EXPECT_EQ(offered, setup.device != test::SaneTestDevice::absent);
            if (offered) {
                ASSERT_TRUE(choose(open, scan));
                if (setup.device == test::SaneTestDevice::quick) {
                    // The test device's pages are alike, and the strip keeps one of pictures alike.
                    ASSERT_TRUE(test::waitFor([&] { return !strip->images().isEmpty(); }, 60000)) << "nothing scanned";
                    EXPECT_EQ(strip->undoStack()->count(), 1) << "the pages came in more than one step";
                } else {
                    const auto told = test::shownAlert(window);
                    ASSERT_TRUE(told) << "nothing said that no scanner answered";
                    EXPECT_TRUE(told->texts.contains(localized::text(QStringLiteral("scanner.NoScanner"))))
                        << told->texts.join(u'|').toStdString();
                    QPointer<QMessageBox> box = told->box;
                    QTest::mouseClick(box->findChildren<QPushButton*>().value(0), Qt::LeftButton);
                    ASSERT_TRUE(test::waitFor([&] { return !box || !box->isVisible(); }));
                    EXPECT_TRUE(strip->images().isEmpty());
                    EXPECT_EQ(strip->undoStack()->count(), 0);
                }
                EXPECT_TRUE(test::waitFor([&] { return !strip->isReadingDocuments(); }, 60000));
            }
            key(Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(test::waitFor([&] { return !recipeScreen()->isEditingRecipe(); }));
        }
    }
}

// A scan that does not end by itself (a scanner stopping mid-page) is presented over the window,
// which takes no clicks meanwhile, and belongs to the edit and the recipe that started it: its
// sheet's Cancel, the edit saved or cancelled, another recipe opened by a link and the window
// closed each stop the scanner and take the sheet away, and no page reaches a recipe. (The
// program quitting is the session-end tests'.) Wide and narrow.
TEST_F(PictureStripFlow, aScanBelongsToTheEditThatStartedIt)
{
    ASSERT_TRUE(test::useSaneTestDevice(test::SaneTestDevice::stalling));
    restartProgram();
    const auto scanUnderWay = [] { return test::childLoads("scan", "libsane-test"); };
    // The scan's sheet over the window: its progress bar, shown.
    const auto sheet = []() -> QWidget* {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QProgressBar* bar : top->findChildren<QProgressBar*>())
                if (bar->isVisible() && top->isModal())
                    return top;
        return nullptr;
    };
    const auto other = libraryRecipe(QStringLiteral("Unscanned stew"));
    const struct {
        const char* name;
        std::function<void(const std::shared_ptr<RecipeObject>&)> end;
    } ends[] = {
        {"the sheet's Cancel",
         [&](const auto&) {
             QWidget* shown = sheet();
             ASSERT_TRUE(shown);
             QTest::mouseClick(shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                               Qt::LeftButton);
         }},
        {"Save", [](const auto&) { recipeScreen()->save(); }},
        {"Cancel", [](const auto&) { recipeScreen()->cancel(); }},
        {"another recipe opened",
         [&](const auto&) {
             ASSERT_TRUE(test::secondStart(runtime, {pantry::URL::url(*other->id())->toString()}));
             ASSERT_TRUE(test::waitFor([] { return !recipeScreen()->isEditingRecipe(); }))
                 << "the link left the edit open";
             EXPECT_TRUE(test::waitFor([&] {
                 const auto shown = recipeScreen()->recipe();
                 return shown && shown->title() == other->title() && recipeScreen()->isVisible();
             })) << "the link did not open its recipe";
         }},
        {"the window closed", [this](const auto&) { window->close(); }},
    };
    int made = 0;
    for (const int width : {wide, narrow}) {
        for (const auto& each : ends) {
            SCOPED_TRACE(std::string(each.name) + (width == wide ? ", wide" : ", narrow"));
            resize(width, 800);
            const auto recipe = libraryRecipe(QStringLiteral("Scanned soup %1").arg(++made));
            pantry::ImagesView* strip = editPictures(recipe);
            ASSERT_TRUE(strip->addImagesButton()->isVisible()) << "the edit did not start";
            ASSERT_TRUE(choose([&] { QTest::mouseClick(strip->addImagesButton(), Qt::LeftButton); },
                               pantry::localized::text(QStringLiteral(".Scan"))));
            ASSERT_TRUE(test::waitFor(scanUnderWay)) << "no scan under way";
            EXPECT_TRUE(sheet()) << "nothing over the window shows the scan";
            // The window under the sheet takes no click: the edit goes on.
            const QPoint add = strip->addImagesButton()->mapTo(window, strip->addImagesButton()->rect().center());
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, add);
            settle();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the strip's menu opened under the scan";

            each.end(recipe);
            EXPECT_TRUE(test::waitFor([&] { return !scanUnderWay(); })) << "the scanner goes on";
            EXPECT_TRUE(test::waitFor([&] { return !sheet(); })) << "the scan's sheet stays";
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            // The sheet's Cancel leaves the edit open, without the scan.
            if (recipeScreen()->isEditingRecipe())
                recipeScreen()->cancel();
            if (!window->isVisible()) {
                restartProgram();
                resize(width, 800);
            }
            for (const auto& shown : {recipe, other}) {
                openRecipe(RecipeObject::find(*shown->id()));
                EXPECT_TRUE(recipeScreen()->imagesView()->images().isEmpty())
                    << "a page reached " << shown->title().value_or(QString()).toStdString();
            }
        }
    }
}

} // namespace

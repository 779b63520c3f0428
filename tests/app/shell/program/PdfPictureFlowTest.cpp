// A PDF document chosen as a recipe's picture in the editor (Images › + › Files) is kept as
// its first page on paper, in the wide window and the narrow one.
#include "framework/ui/ImagesView.h"
#include "framework/ui/Localized.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/FilePickers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"

#include <QFile>
#include <QFileDialog>

using namespace nimo;

namespace {

class PdfPictureFlow : public test::WholeProgram {
protected:
    test::TempFolder files;
};

TEST_F(PdfPictureFlow, aPdfChosenAsAPictureIsStoredAsItsFirstPageOnWhite)
{
    const QString pdf = files.file(QStringLiteral("Menu card.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Its top-left quarter is blue; nothing is drawn on the rest of the page.
    file.write(test::pdfDocument(200, 100));
    file.close();

    int made = 0;
    for (int width : {narrow, wide}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const auto recipe = libraryRecipe(QStringLiteral("Menu soup %1").arg(++made));
        pantry::ImagesView* strip = editPictures(recipe);
        ASSERT_TRUE(strip->addImagesButton()->isVisible()) << "the edit did not start";

        ASSERT_TRUE(choose([&] { QTest::mouseClick(strip->addImagesButton(), Qt::LeftButton); },
                           pantry::localized::text(QStringLiteral(".Files"))));
        auto* picker = shownWindow<QFileDialog>();
        ASSERT_TRUE(picker);
        test::chooseFiles(picker, {pdf});
        ASSERT_TRUE(test::waitFor([&] { return strip->images().size() == 1; }, 60000)) << "the page did not come";

        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(test::waitFor([&] { return !recipeScreen()->isEditingRecipe() && recipe->allImages().size() == 1; }));
        const auto stored = recipe->allImages().first().originalData();
        ASSERT_TRUE(stored);
        const QImage page = QImage::fromData(*stored);
        ASSERT_FALSE(page.isNull()) << "the stored picture does not decode";
        const QColor drawn = page.pixelColor(page.width() / 8, page.height() / 8);
        const QColor paper = page.pixelColor(page.width() * 7 / 8, page.height() * 7 / 8);
        EXPECT_GT(drawn.blue(), 180) << "the drawn quarter";
        EXPECT_LT(drawn.red(), 80);
        EXPECT_EQ(paper.alpha(), 255);
        EXPECT_GT(paper.lightness(), 230) << "the page's paper reads " << paper.name().toStdString();
    }
}

} // namespace

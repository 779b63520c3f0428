// Printing a recipe through its print panel, to a PDF file read back with QtPdf.
#include "app/files/RecipePrint.h"
#include "app/filescreens/RecipePrinting.h"
#include "framework/model/Settings.h"
#include "framework/viewer/RecipeViewController.h"
#include "platform/ui/Switch.h"
#include "tests/app/filescreens/screens/ScreensFixture.h"
#include "tests/support/PdfWords.h"
#include "tests/support/Wait.h"

#include <QLabel>
#include <QMenu>
#include <QPdfDocument>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace nimo;
using namespace nimo::test;

namespace {

class PrintTest : public ScreensFixture {
protected:
    void SetUp() override
    {
        ScreensFixture::SetUp();
        pantry::Settings::shared().setPrintFontSize(12);
    }

    // Prints the panel's recipe to a PDF file and reads its text back.
    QString printedText(RecipePrintDialog& dialog, int* pages)
    {
        const QString path = files.file(QStringLiteral("print-%1.pdf").arg(++printed));
        dialog.printer().setOutputFormat(QPrinter::PdfFormat);
        dialog.printer().setOutputFileName(path);
        const auto result = dialog.print();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message.toStdString());
        QPdfDocument document;
        EXPECT_EQ(document.load(path), QPdfDocument::Error::None);
        *pages = document.pageCount();
        QString text;
        for (int page = 0; page < document.pageCount(); ++page)
            text += document.getAllText(page).text() + QLatin1Char(' ');
        // Words are compared without blanks: the reader spaces out some of the printer's glyph runs.
        return text.remove(QRegularExpression(QStringLiteral("\\s")));
    }

    int printed = 0;
};

} // namespace

TEST_F(PrintTest, ThePanelPrintsEveryPartUntilOneIsSwitchedOff)
{
    RecipePrintDialog* dialog = print(soup(), root);
    ASSERT_TRUE(dialog);
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_GE(dialog->pageCount(), 1) << "the preview shows the pages";
    int pages = 0;
    QString text = printedText(*dialog, &pages);
    EXPECT_EQ(pages, 1);
    for (const char* part : {"Soup", "Quick.", "onion", "Chop.", "Keepswellinthefridge.", "Energy120kcal"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();

    platform::Switch* nutrition = dialog->optionsView()->switchFor(QStringLiteral("Nutrition"));
    ASSERT_TRUE(nutrition);
    QTest::mouseClick(nutrition, Qt::LeftButton);
    EXPECT_FALSE(dialog->renderer().options->nutrition);
    text = printedText(*dialog, &pages);
    EXPECT_FALSE(text.contains(QStringLiteral("Energy120kcal")));
    EXPECT_TRUE(text.contains(QStringLiteral("Keepswellinthefridge.")));
    dialog->close();

    // The next print starts with every part on again.
    RecipePrintDialog* next = print(soup(), root);
    for (const QString& title : RecipePrintOptions::titles())
        EXPECT_TRUE(next->optionsView()->switchFor(title)->isChecked()) << title.toStdString();
    EXPECT_TRUE(next->renderer().options->nutrition);
    next->close();
}

// A recipe has one print panel: printed again while its panel is open, from the same screen or
// from another copy over the same source (its row in a list), the open panel comes to the
// front; another recipe gets a panel of its own, and a closed panel opens anew.
TEST_F(PrintTest, ARecipeHasOnePanelThatPrintingAgainBringsToTheFront)
{
    const auto panels = [] {
        QList<RecipePrintDialog*> shown;
        for (QWidget* each : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<RecipePrintDialog*>(each); panel && panel->isVisible())
                shown << panel;
        return shown;
    };
    const auto recipe = soup();
    RecipePrintDialog* panel = print(recipe, root);
    ASSERT_TRUE(panel);
    root->activateWindow();
    for (const auto& again : {recipe, std::make_shared<pantry::Recipe>(recipe->store(), true)}) {
        EXPECT_EQ(print(again, root), panel);
        EXPECT_EQ(panels(), QList<RecipePrintDialog*>{panel});
    }
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == panel; })) << "the open panel is not in front";

    RecipePrintDialog* other = print(soup(), root);
    EXPECT_NE(other, panel) << "another recipe shares a panel";
    EXPECT_EQ(panels().size(), 2);
    other->close();
    panel->close();
    ASSERT_TRUE(waitFor([&] { return panels().isEmpty(); }));
    ASSERT_TRUE(print(recipe, root));
    EXPECT_EQ(panels().size(), 1) << "a closed panel opens anew";
}

TEST_F(PrintTest, TheFontSizeMenuKeepsTheChosenSizeForLaterPrints)
{
    RecipePrintDialog* dialog = print(soup(), root);
    ASSERT_TRUE(dialog);
    const auto checked = [&] {
        std::unique_ptr<QMenu> menu(dialog->optionsView()->makeFontSizeMenu());
        QStringList sizes, on;
        for (const QAction* action : menu->actions()) {
            sizes << action->text();
            if (action->isChecked())
                on << action->text();
        }
        EXPECT_EQ(sizes, (QStringList{"10", "11", "12", "13", "14", "15", "16"}));
        return on;
    };
    EXPECT_EQ(checked(), QStringList{"12"});
    EXPECT_EQ(dialog->optionsView()->fontSizeDetail()->text(), QStringLiteral("12"));
    // The whole row opens the menu: a click on its title as well as on its size.
    QLabel* title = nullptr;
    for (QLabel* label : dialog->optionsView()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Font Size"))
            title = label;
    ASSERT_TRUE(title);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, title->mapTo(dialog, title->rect().center()));
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    ASSERT_EQ(menu->actions().size(), 7);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(4)).center());
    EXPECT_EQ(pantry::Settings::shared().printFontSize(), 14);
    EXPECT_EQ(checked(), QStringList{"14"});
    EXPECT_EQ(dialog->optionsView()->fontSizeDetail()->text(), QStringLiteral("14"));
    EXPECT_DOUBLE_EQ(dialog->renderer().options->baseSize(), 10.5);

    // A page range prints only its pages.
    auto longer = soup();
    QStringList steps;
    for (int i = 1; i <= 150; ++i)
        steps << QStringLiteral("Stir the pot slowly and patiently, step number %1 of the method.").arg(i);
    longer->setInstructions(steps.join(QLatin1Char('\n')));
    RecipePrintDialog* many = print(longer, root);
    int pages = 0;
    printedText(*many, &pages);
    ASSERT_GT(pages, 2);
    many->printer().setFromTo(2, 2);
    const QString second = printedText(*many, &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_FALSE(second.contains(QStringLiteral("Soup")));
    dialog->close();
    many->close();
}

TEST_F(PrintTest, APrintShowsTheAmountsAsTheScreenDoesAndAPdfAsStored)
{
    // The recipe screen of the window shows the soup at twice its amounts.
    auto* screen = new pantry::RecipeViewController(root);
    screen->setRecipe(soup(), true);
    screen->setScale(2);
    QApplication::processEvents();

    RecipePrintDialog* dialog = print(soup(), root);
    ASSERT_TRUE(dialog);
    int pages = 0;
    const QString text = printedText(*dialog, &pages);
    EXPECT_TRUE(text.contains(QStringLiteral("4lwater"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("2lwater"))) << text.toStdString();
    dialog->close();

    // Another recipe on paper is printed as stored.
    auto store = std::dynamic_pointer_cast<FakeStore>(soup()->store());
    ASSERT_TRUE(store);
    store->idValue = QStringLiteral("other");
    RecipePrintDialog* another = print(std::make_shared<pantry::Recipe>(store, true), root);
    EXPECT_TRUE(printedText(*another, &pages).contains(QStringLiteral("2lwater")));
    another->close();

    const auto pdf = recipePdfFile(*soup());
    ASSERT_TRUE(pdf.ok());
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf->path), QPdfDocument::Error::None);
    EXPECT_TRUE(document.getAllText(0).text().remove(QRegularExpression(QStringLiteral("\\s"))).contains(
        QStringLiteral("2lwater")));
    delete screen;
}

// The ingredient names start in one column on paper, as on the screen: amounts measured for
// a printer of high resolution, at the stored amounts and at three and a half times them.
TEST_F(PrintTest, APrintSetsTheIngredientNamesInOneColumn)
{
    auto recipe = soup();
    recipe->setIngredients(QStringLiteral("2 cloves garlic\n500 g tomatoes\n1 onion\n1 tbsp olive oil\nsalt"));
    auto* screen = new pantry::RecipeViewController(root);
    screen->setRecipe(recipe, true);
    for (const double scale : {1.0, 3.5}) {
        screen->setScale(scale);
        QApplication::processEvents();
        RecipePrintDialog* dialog = print(recipe, root);
        ASSERT_TRUE(dialog);
        QPrinter& printer = dialog->printer();
        ASSERT_GE(printer.resolution(), 200) << "a printer of high resolution";
        const QString path = files.file(QStringLiteral("column-%1.pdf").arg(scale));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        ASSERT_TRUE(dialog->print().ok());
        QPdfDocument document;
        ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
        const PdfWords words(document, 0);
        const auto left = [&](const QString& word) { return words.box(word).left(); };
        const double names = left(QStringLiteral("garlic"));
        for (const char* name : {"tomatoes", "onion", "oliveoil", "salt"})
            EXPECT_NEAR(left(QString::fromLatin1(name)), names, 0.75) << name << " at scale " << scale;
        dialog->close();
    }
    delete screen;
}

namespace {

// The box in points of the first page's red pixels: the photo, drawn at two pixels a point.
QRectF redBox(const QString& pdf)
{
    QPdfDocument document;
    EXPECT_EQ(document.load(pdf), QPdfDocument::Error::None);
    const QImage page = document.render(0, (document.pagePointSize(0) * 2).toSize());
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (const QColor pixel = page.pixelColor(x, y);
                pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60)
                box |= QRect(x, y, 1, 1);
    return QRectF(box.x() / 2.0, box.y() / 2.0, box.width() / 2.0, box.height() / 2.0);
}

} // namespace

// The photo is as many points wide as it has pixels, or 25 less than the ingredients' column
// when wider, on paper from the print panel and in a PDF alike; an ingredient's link prints as
// its words, without its mark-up.
TEST_F(PrintTest, ThePhotoTakesItsSizeInPointsAndALinkPrintsAsItsWords)
{
    const struct Photo {
        QSize pixels;
        double points; // wide; zero: 0.4 of the printable width, less 25
    } photos[] = {{{640, 480}, 0}, {{100, 80}, 100}};
    for (const Photo& photo : photos) {
        SCOPED_TRACE(photo.pixels.width());
        auto store = std::dynamic_pointer_cast<FakeStore>(soup()->store());
        store->images = {*pantry::Image::with(encodedPicture(photo.pixels.width(), photo.pixels.height()))};
        store->ingredientsValue = QStringLiteral("3 [eggs](https://example.org/e)\n1 onion");
        const auto recipe = std::make_shared<pantry::Recipe>(store, true);

        RecipePrintDialog* dialog = print(recipe, root);
        ASSERT_TRUE(dialog);
        const QString printed = files.file(QStringLiteral("photo-%1.pdf").arg(photo.pixels.width()));
        dialog->printer().setOutputFormat(QPrinter::PdfFormat);
        dialog->printer().setOutputFileName(printed);
        ASSERT_TRUE(dialog->print().ok());
        const double column = 0.4 * dialog->renderer().printableRect().width() - 25;
        const auto pdf = recipePdfFile(*recipe);
        ASSERT_TRUE(pdf.ok());
        const double pdfColumn = 0.4 * RecipePrintRenderer(nullptr).printableRect().width() - 25;
        for (const auto& [path, wide] : {std::pair{printed, photo.points > 0 ? photo.points : column},
                                         std::pair{pdf->path, photo.points > 0 ? photo.points : pdfColumn}}) {
            SCOPED_TRACE(path.toStdString());
            const QRectF box = redBox(path);
            EXPECT_NEAR(box.width(), wide, 1.5);
            EXPECT_NEAR(box.height(), wide * photo.pixels.height() / photo.pixels.width(), 1.5);
            QPdfDocument document;
            ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
            const QString text = document.getAllText(0).text().remove(QRegularExpression(QStringLiteral("\\s")));
            EXPECT_TRUE(text.contains(QStringLiteral("3eggs"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("example.org")) || text.contains(u'[')) << text.toStdString();
        }
        dialog->close();
    }
}

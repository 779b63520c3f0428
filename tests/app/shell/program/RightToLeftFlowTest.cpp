// The whole program in a right-to-left layout, wide and narrow: what it paints by hand mirrors
// as the frame does. A recipe row's texts stand apart, each symbol on the right of its text; the
// sidebar's symbols stand on the right of their labels and its chevrons point left; the edit's
// Cancel and Save lie inside their buttons. An English text cut short keeps its "…" at its end.
// Cook mode's step numbers stand beside their steps; its columns, buttons and narrow page
// handle stand mirrored, and its steps are pulled rightwards to show the ingredients. The
// recipe screen's columns, info bar, round buttons and editor titles stand mirrored, and its
// picture strip opens on its first picture with the next one on its left.
#include "app/cooking/CookViewController.h"
#include "app/cooking/CookingController.h"
#include "framework/ui/Button.h"
#include "framework/ui/Image.h"
#include "framework/ui/ImagesView.h"
#include "framework/ui/ScrollView.h"
#include "framework/viewer/InfoView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/TestPictures.h"

#include <QRegularExpression>
#include <QScrollBar>

using namespace nimo;

namespace {

using test::DrawnItem;

class RightToLeftFlow : public test::WholeProgram, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        QApplication::setLayoutDirection(Qt::RightToLeft);
        WholeProgram::SetUp();
        if (HasFatalFailure())
            return;
        resize(GetParam(), 800);
    }

    void TearDown() override
    {
        WholeProgram::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    static QList<DrawnItem> itemsIn(const QList<DrawnItem>& items, const QRect& area, DrawnItem::Kind kind)
    {
        QList<DrawnItem> found;
        for (const DrawnItem& each : items)
            if (each.kind == kind && area.contains(each.rect.center().toPoint()))
                found.append(each);
        return found;
    }

    // The texts drawn in the area joined into runs: the pieces of one text on one line (a
    // text and the "…" that ends it may come as two) make one.
    static QList<DrawnItem> textRuns(const QList<DrawnItem>& items, const QRect& area)
    {
        QList<DrawnItem> runs;
        for (const DrawnItem& each : itemsIn(items, area, DrawnItem::Kind::text)) {
            bool joined = false;
            for (DrawnItem& run : runs)
                if (std::abs(run.rect.center().y() - each.rect.center().y()) < 2 &&
                    (std::abs(run.rect.right() - each.rect.left()) < 1.5 ||
                     std::abs(each.rect.right() - run.rect.left()) < 1.5)) {
                    run.text = run.rect.left() < each.rect.left() ? run.text + each.text : each.text + run.text;
                    run.rect = run.rect.united(each.rect);
                    joined = true;
                }
            if (!joined)
                runs.append(each);
        }
        return runs;
    }

    // A landscape picture of one colour.
    static std::shared_ptr<RecipeImageObject> picture(const QColor& colour)
    {
        return RecipeImageObject::make(*pantry::Image::with(test::encodedPicture(800, 450, "png", colour)),
                                       *Store::shared().viewContext());
    }

    // Whether a symbol stands just right of the text, on its line.
    static bool symbolRightOf(const QList<DrawnItem>& pictures, const QRectF& text)
    {
        for (const DrawnItem& each : pictures)
            if (each.rect.left() >= text.right() - 2 && each.rect.left() <= text.right() + 16 &&
                each.rect.top() < text.bottom() && each.rect.bottom() > text.top())
                return true;
        return false;
    }

    // Cook mode over the recipe as wide as the window: steps beside the ingredients, or a page
    // of their own; the page shown, none when cook mode did not come.
    CookViewController* cookAtWindowWidth(const std::shared_ptr<RecipeObject>& recipe)
    {
        openRecipe(recipe);
        CookingController& cookMode = startCooking();
        if (!test::waitFor([&] { return cookMode.isPresented() && cookMode.selectedCooking(); }))
            return nullptr;
        cookMode.resize(GetParam(), 800);
        CookViewController* page = cookMode.selectedCooking();
        EXPECT_TRUE(test::waitFor([&] { return page->isNarrow() == (GetParam() <= CookViewController::narrowWidth); }));
        return page;
    }

    // Whether a chevron points left: its leftmost ink lies halfway down, where the strokes meet.
    static bool pointsLeft(const QImage& picture)
    {
        int most = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                most = std::max(most, qAlpha(picture.pixel(x, y)));
        int leftmost = picture.width(), row = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) > most / 2 && x < leftmost) {
                    leftmost = x;
                    row = y;
                }
        return row >= 0 && std::abs(row - picture.height() / 2) <= picture.height() / 5;
    }
};

TEST_P(RightToLeftFlow, RecipeRowsMirrorTheirTextsAndSymbols)
{
    const auto recipe = libraryRecipe(QStringLiteral("Mirrored tomato soup"), QStringLiteral("https://soups.example/tomato"));
    recipe->setString(QStringLiteral("totalTime"), QStringLiteral("45 min"));
    recipe->setString(QStringLiteral("text"), QString(QStringLiteral("Simmer the tomatoes slowly with basil. ")).repeated(12));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    showList();
    const QPoint centre = rowCentre(recipe);
    QAbstractItemView* view = recipes().list()->rows()->collectionView();
    const QRect row = view->visualRect(view->indexAt(centre));
    const QList<DrawnItem> items = test::drawnItems(view->viewport());
    const QList<DrawnItem> runs = textRuns(items, row);
    const QList<DrawnItem> pictures = itemsIn(items, row, DrawnItem::Kind::picture);
    ASSERT_GE(runs.size(), 4);
    for (qsizetype i = 0; i < runs.size(); ++i)
        for (qsizetype j = i + 1; j < runs.size(); ++j)
            EXPECT_FALSE(runs[i].rect.adjusted(1, 1, -1, -1).intersects(runs[j].rect.adjusted(1, 1, -1, -1)))
                << runs[i].text.toStdString() << " over " << runs[j].text.toStdString();
    bool timeSeen = false, siteSeen = false, cutSeen = false;
    for (const DrawnItem& each : runs) {
        if (each.text.contains(QStringLiteral("45 min"))) {
            timeSeen = true;
            EXPECT_TRUE(symbolRightOf(pictures, each.rect)) << "no symbol beside the time";
        }
        if (each.text.contains(QStringLiteral("soups"))) {
            siteSeen = true;
            EXPECT_TRUE(symbolRightOf(pictures, each.rect)) << "no symbol beside the source";
        }
        if (each.text.contains(QStringLiteral("…"))) {
            cutSeen = true;
            EXPECT_TRUE(each.text.trimmed().endsWith(QStringLiteral("…"))) << each.text.toStdString();
        }
    }
    EXPECT_TRUE(timeSeen);
    EXPECT_TRUE(siteSeen);
    EXPECT_TRUE(cutSeen) << "the description is cut short";
}

TEST_P(RightToLeftFlow, SidebarSymbolsStandRightOfTheirLabelsAndChevronsPointLeft)
{
    ItemList* rows = sidebarRows();
    ASSERT_TRUE(test::waitFor([&] { return !rows->rows().isEmpty(); }));
    settle();
    QWidget* viewport = rows->view()->viewport();
    const QList<DrawnItem> items = test::drawnItems(viewport);
    int labelled = 0, chevrons = 0;
    for (const ItemList::Row& each : rows->rows()) {
        if (each.kind != ItemList::Row::Kind::item)
            continue;
        const auto key = rows->key(each.item.id);
        if (!key)
            continue;
        const QRect rect = rows->view()->visualRect(rows->view()->rows()->index(rows->view()->rows()->row(*key)));
        const QList<DrawnItem> runs = textRuns(items, rect);
        if (runs.isEmpty())
            continue;
        ++labelled;
        const QList<DrawnItem> pictures = itemsIn(items, rect, DrawnItem::Kind::picture);
        bool leadsOn = false;
        for (const DrawnItem& picture : pictures)
            if (picture.rect.right() < runs.first().rect.left() && picture.rect.width() <= 14) {
                leadsOn = true;
                ++chevrons;
                // Left when folded, down when unfolded (as a row with categories or feeds is):
                // never right, where the row does not lead.
                EXPECT_FALSE(pointsLeft(picture.picture.mirrored(true, false)))
                    << each.item.displayTitle().toStdString();
            }
        // The narrow sidebar's actions keep their symbol at the row's other end.
        if (leadsOn || root()->regularController())
            EXPECT_TRUE(symbolRightOf(pictures, runs.first().rect)) << each.item.displayTitle().toStdString();
    }
    EXPECT_GT(labelled, 1);
    if (root()->compactController())
        EXPECT_GT(chevrons, 0) << "the narrow sidebar's rows lead on with chevrons";
}

TEST_P(RightToLeftFlow, EditorBarLabelsLieInsideTheirButtons)
{
    openRecipe(libraryRecipe(QStringLiteral("Mirrored bean stew")));
    key(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return recipeScreen()->isEditingRecipe(); }));
    settle();
    int checked = 0;
    for (QWidget* each : QApplication::allWidgets()) {
        auto* button = qobject_cast<pantry::BarButton*>(each);
        if (!button || !button->isVisible() || button->type() == pantry::BarButton::BarButtonType::default_)
            continue;
        ++checked;
        const QRect fill = button->fillRect();
        for (const DrawnItem& text : itemsIn(test::drawnItems(button), button->rect(), DrawnItem::Kind::text))
            EXPECT_TRUE(QRectF(fill).contains(text.rect)) << text.text.toStdString() << " sticks out of its button";
    }
    EXPECT_EQ(checked, 2) << "Cancel and Save";
}

// Each step's number stands at the start of its step's first line, beside it: on its right
// for a step written right to left, on its left for one written left to right.
TEST_P(RightToLeftFlow, CookModeNumbersStandBesideTheirSteps)
{
    const struct {
        const char* title;
        const char* steps;
        bool rightToLeft;
    } cases[] = {
        {"Mirrored onion broth", "קוצצים את הבצל.\n"
                                 "מרתיחים.\nמגישים חם.",
         true},
        {"Mirrored leek broth", "Chop the leeks.\nBoil them.\nServe warm.", false},
    };
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    for (const auto& each : cases) {
        SCOPED_TRACE(each.title);
        const auto recipe = libraryRecipe(QString::fromUtf8(each.title));
        recipe->setString(QStringLiteral("instructions"), QString::fromUtf8(each.steps));
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
        CookViewController* page = cookAtWindowWidth(recipe);
        ASSERT_TRUE(page);
        CookingController& cookMode = CookingController::shared();
        settle();
        const QList<DrawnItem> texts = itemsIn(test::drawnItems(page->instructions()),
                                               page->instructions()->rect(), DrawnItem::Kind::text);
        QStringList numbers;
        for (const DrawnItem& number : texts) {
            if (!digits.match(number.text.trimmed()).hasMatch())
                continue;
            numbers.append(number.text.trimmed());
            // The step's first line: the texts drawn across the number's middle.
            QRectF line;
            for (const DrawnItem& other : texts)
                if (&other != &number && other.rect.top() < number.rect.center().y() &&
                    other.rect.bottom() > number.rect.center().y())
                    line = line.united(other.rect);
            ASSERT_FALSE(line.isEmpty()) << "no step beside number " << number.text.toStdString();
            const double gap =
                each.rightToLeft ? number.rect.left() - line.right() : line.left() - number.rect.right();
            EXPECT_GE(gap, -1) << "number " << number.text.toStdString() << " over its step";
            EXPECT_LE(gap, 30) << "number " << number.text.toStdString() << " stands " << gap << " px from its step";
        }
        EXPECT_EQ(numbers, QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        QTest::keyClick(&cookMode, Qt::Key_Escape);
        ASSERT_TRUE(test::waitFor([&] { return !cookMode.isPresented(); }));
    }
}

// Cook mode's own layout mirrored: the steps on the right of the ingredients, the close button
// in the top right corner, the timer button at the steps' other top corner, and the arrow
// keys leading on leftwards. Narrow, the
// handle stands at the left edge of the steps pointing left, where the ingredients come from
// when the steps are pulled rightwards; over the ingredients it stands at their right edge.
TEST_P(RightToLeftFlow, CookModeLaysOutItsPartsMirrored)
{
    const auto recipe = libraryRecipe(QStringLiteral("Mirrored pea soup"));
    recipe->setString(QStringLiteral("ingredients"), QStringLiteral("1 cup peas\n1 onion"));
    recipe->setString(QStringLiteral("instructions"), QStringLiteral("Chop the onion.\nBoil the peas."));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    CookViewController* page = cookAtWindowWidth(recipe);
    ASSERT_TRUE(page);
    CookingController& cookMode = CookingController::shared();
    const bool narrow = page->isNarrow();
    settle();
    const int width = cookMode.width();
    // A part's frame in cook mode's window.
    const auto frame = [&](const QWidget* part) { return QRect(part->mapTo(&cookMode, QPoint()), part->size()); };
    const QRect steps = frame(page->instructionsColumn()), close = frame(cookMode.closeButton()),
                timer = frame(cookMode.timerButton());
    EXPECT_NEAR(width - 1 - close.right(), 11, 1) << "the close button is not in the top right corner";
    EXPECT_NEAR(timer.left() - std::max(steps.left(), 0), 11, 1) << "the timer button is not at the steps' left";
    // The left arrow leads on to the next step, the right one back.
    ASSERT_EQ(page->currentInstruction(), 0);
    QTest::keyClick(&cookMode, Qt::Key_Left);
    EXPECT_TRUE(test::waitFor([&] { return page->currentInstruction() == 1; })) << "the left arrow did not lead on";
    QTest::keyClick(&cookMode, Qt::Key_Right);
    EXPECT_TRUE(test::waitFor([&] { return page->currentInstruction() == 0; })) << "the right arrow did not lead back";
    if (!narrow) {
        EXPECT_EQ(steps.right(), width - 1) << "the steps are not on the right";
        EXPECT_EQ(frame(page->ingredientsColumn()).left(), 0) << "the ingredients are not on the left";
        return;
    }
    EXPECT_EQ(steps, QRect(0, 0, width, cookMode.height())) << "the steps page is not shown";
    const auto handleAt = [&] {
        const QRect handle = frame(page->handle());
        const QList<DrawnItem> symbol =
            itemsIn(test::drawnItems(page->handle()), page->handle()->rect(), DrawnItem::Kind::picture);
        return std::pair{handle, !symbol.isEmpty() && pointsLeft(symbol.first().picture)};
    };
    const auto [onSteps, leftOnSteps] = handleAt();
    EXPECT_NEAR(onSteps.left(), 6, 1) << "the handle is not at the steps' left edge";
    EXPECT_TRUE(leftOnSteps) << "the handle does not point left";
    // Pulled rightwards, the steps make way for the ingredients.
    QWidget* lines = page->instructions()->viewport();
    const QPoint from(lines->width() / 4, lines->height() / 4);
    QTest::mousePress(lines, Qt::LeftButton, {}, from);
    QTest::mouseMove(lines, from + QPoint(30, 0));
    QTest::mouseMove(lines, from + QPoint(lines->width() / 2, 5));
    QTest::mouseRelease(lines, Qt::LeftButton, {}, from + QPoint(lines->width() / 2, 5));
    ASSERT_TRUE(test::waitFor([&] { return frame(page->ingredientsColumn()).left() == 0; }))
        << "the ingredients did not come in from the left";
    settle();
    EXPECT_EQ(frame(page->ingredientsColumn()).width(), width);
    const auto [onIngredients, leftOnIngredients] = handleAt();
    EXPECT_NEAR(width - 1 - onIngredients.right(), 6, 1) << "the handle is not at the ingredients' right edge";
    EXPECT_FALSE(leftOnIngredients) << "the handle over the ingredients points left";
}

TEST_P(RightToLeftFlow, RecipeScreenLaysOutItsFieldsMirrored)
{
    const auto recipe = libraryRecipe(QStringLiteral("Mirrored lentil soup"), QStringLiteral("https://soups.example/lentil"));
    const std::pair<const char*, const char*> fields[] = {
        {"yield", "4"},
        {"prepTime", "10 min"},
        {"totalTime", "45 min"},
        {"instructions", "Rinse the lentils.\nSimmer them."},
    };
    for (const auto& [key, value] : fields)
        recipe->setString(QString::fromLatin1(key), QString::fromUtf8(value));
    ASSERT_EQ(recipe->setImages({picture(Qt::red), picture(Qt::green)}), std::nullopt);
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    openRecipe(recipe);
    using Layout = pantry::ViewerGeometry::Layout;
    QSet<Layout> layouts;
    // The wide window once more, wide enough for the recipe's columns side by side.
    const QList<int> widths = GetParam() > 700 ? QList<int>{GetParam(), 1500} : QList<int>{GetParam()};
    for (const int width : widths) {
        SCOPED_TRACE(width);
        resize(width, 800);
        if (!showsRecipe(recipe))
            openRecipe(recipe);
        settle();
        RecipeController* screen = recipeScreen();
        layouts.insert(screen->layout());
        // The strip opens on the first picture; the next one lies on its left.
        pantry::ImagesView* strip = screen->imagesView();
        ASSERT_TRUE(test::waitFor([&] { return strip->isVisible() && strip->height() > 0; }));
        const QImage drawn = strip->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::red)) << "not the first picture";
        const QList<pantry::ImagesViewBase::ImageView*> pictures = strip->container()->imageViews;
        ASSERT_EQ(pictures.size(), 2);
        EXPECT_LT(pictures[1]->mapTo(strip, QPoint()).x(), pictures[0]->mapTo(strip, QPoint()).x());
        // The columns in mirrored order: what stands on the left stands on the right.
        const auto left = [](const QWidget* column) { return column->mapTo(column->window(), QPoint()).x(); };
        if (screen->layout() == Layout::col2) {
            EXPECT_GT(left(screen->column2()), left(screen->column1())) << "the text column is not on the right";
        }
        if (screen->layout() == Layout::col3) {
            EXPECT_GT(left(screen->column1()), left(screen->column2()));
            EXPECT_GT(left(screen->column2()), left(screen->column3()));
        }
        // A column's scroll indicator on its left edge, where right-to-left keeps scroll bars.
        for (const auto* column : {screen->column1(), screen->column2(), screen->column3()})
            for (const QScrollBar* bar : column->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
                if (column->isVisible() && bar->isVisible())
                    EXPECT_LT(bar->x(), column->width() / 2) << "a scroll indicator on the column's right edge";
        // The info bar's entries flow from its right edge leftwards, each symbol on the right of
        // its value and each dividing line on the entry's right edge.
        const pantry::InfoView* bar = screen->infoView();
        int rowTop = -1, lastLeft = 0, shown = 0;
        for (const QList<pantry::InfoEntry*>& group : bar->entryGroups())
            for (const pantry::InfoEntry* entry : group) {
                if (!entry->isVisible() || entry->shownText().isEmpty())
                    continue;
                ++shown;
                const QRect frame = entry->geometry();
                if (rowTop < 0) {
                    // The entry's own padding may reach into the inset.
                    EXPECT_NEAR(bar->width() - frame.right() - 1, bar->horizontalInset(), 12)
                        << "the first entry does not start at the right";
                } else if (frame.top() == rowTop) {
                    EXPECT_LE(frame.right(), lastLeft) << entry->shownText().toStdString();
                }
                rowTop = frame.top();
                lastLeft = frame.left();
                if (!entry->imageView()->isHidden() && entry->imageView()->width() > 0) {
                    EXPECT_GE(entry->imageView()->geometry().left(), entry->textLabel()->geometry().right())
                        << "symbol left of " << entry->shownText().toStdString();
                }
                if (entry->line()->isVisible()) {
                    EXPECT_GE(entry->line()->x(), frame.width() - 2) << entry->shownText().toStdString();
                }
            }
        EXPECT_GE(shown, 4) << "source, servings, times and the actions";
        // The narrow window's way back leads on the right, its menu on the left.
        if (root()->compactController()) {
            ASSERT_TRUE(screen->closeButton()->isVisible());
            EXPECT_GT(screen->closeButton()->x(), screen->width() / 2);
            EXPECT_LT(screen->menuButton()->x(), screen->width() / 2);
        }
    }
    if (GetParam() > 700) {
        EXPECT_TRUE(layouts.contains(Layout::col2) || layouts.contains(Layout::col3));
    }
    // The left arrow leads on to the next picture, which lies on the left.
    pantry::ImagesView* strip = recipeScreen()->imagesView();
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_TRUE(test::waitFor([&] {
        const QImage drawn = strip->grab().toImage();
        return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2) == QColor(Qt::green);
    })) << "the left arrow did not lead on";
    // Edited, each title stands on the right of its field and leans towards it.
    key(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return recipeScreen()->isEditingRecipe(); }));
    settle();
    int titled = 0;
    for (pantry::InfoEntry* entry : recipeScreen()->infoView()->entries()) {
        if (!entry->label()->isVisible() || !entry->textField() || !entry->textField()->isVisible())
            continue;
        ++titled;
        const QRect title = entry->label()->geometry();
        EXPECT_GE(title.left(), entry->textField()->geometry().right()) << entry->title().toStdString();
        const QList<DrawnItem> drawn = itemsIn(test::drawnItems(entry->label()), entry->label()->rect(), DrawnItem::Kind::text);
        ASSERT_FALSE(drawn.isEmpty()) << entry->title().toStdString();
        EXPECT_LE(drawn.first().rect.left(), 2) << entry->title().toStdString() << " leans away from its field";
    }
    EXPECT_GE(titled, 4);
}

// The wide window's width and the narrow one's.
INSTANTIATE_TEST_SUITE_P(Widths, RightToLeftFlow, ::testing::Values(1100, 420),
                         [](const auto& info) { return info.param > 700 ? "regular" : "compact"; });

} // namespace

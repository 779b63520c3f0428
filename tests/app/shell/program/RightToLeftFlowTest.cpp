// The whole program in a right-to-left layout, wide and narrow: what it paints by hand mirrors
// as the frame does. A recipe row's texts stand apart, each symbol on the right of its text; the
// sidebar's symbols stand on the right of their labels and its chevrons point left; the edit's
// Cancel and Save lie inside their buttons. An English text cut short keeps its "…" at its end.
// Cook mode's step numbers stand beside their steps; its columns, buttons and narrow page
// handle stand mirrored, and its steps are pulled rightwards to show the ingredients. The
// recipe screen's columns, info bar, round buttons and editor titles stand mirrored, its
// picture strip opens on its first picture with the next one on its left, and the bar of an
// edited text's commands stands on its column's left. The plan's days and
// meals stand mirrored and its menu's English entries keep their "…" at their end; titles,
// headings and questions stand on the right; the browser's arrows point the way the bar reads;
// a picture set to stand left of a recipe's title stands there.
#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserSearchBar.h"
#include "app/cooking/CookViewController.h"
#include "app/cooking/CookingController.h"
#include "app/planning/CalendarContent.h"
#include "app/planning/CalendarController.h"
#include "app/preferences/PreferencesController.h"
#include "framework/model/DateTime.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/textviews/KeyboardBar.h"
#include "framework/textviews/TextView.h"
#include "framework/viewer/LabeledStackView.h"
#include "platform/calendar/EventStore.h"
#include "framework/ui/Button.h"
#include "framework/ui/Image.h"
#include "framework/ui/ImagesView.h"
#include "framework/ui/ScrollView.h"
#include "framework/ui/View.h"
#include "framework/viewer/InfoView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QLabel>
#include <QToolButton>

using namespace nimo;

namespace {

using test::DrawnItem;

class RightToLeftFlow : public test::WholeProgram, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        QApplication::setLayoutDirection(Qt::RightToLeft);
        pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(
            platform::EventStore::make(calendars.file(QStringLiteral("Calendars")))));
        WholeProgram::SetUp();
        if (HasFatalFailure())
            return;
        resize(GetParam(), 800);
    }

    void TearDown() override
    {
        WholeProgram::TearDown();
        pantry::Planning::replaceShared(nullptr);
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

    test::TempFolder calendars;

    // Whether a menu entry's text, as the menu shows it, begins at its left with a letter rather
    // than the dots of a "…": a letter's ink runs up the line, the dots' stay on its baseline.
    static bool beginsWithALetter(QMenu* menu, QAction* entry)
    {
        const QImage shown = menu->grab().toImage();
        const qreal ratio = shown.devicePixelRatio();
        const QRect row = menu->actionGeometry(entry);
        const QRect area(QPoint(int(row.left() * ratio), int(row.top() * ratio)),
                         QPoint(int(row.right() * ratio), int(row.bottom() * ratio)));
        // The menu's frame may run along the row's edges.
        const int frame = int(4 * ratio);
        const int background = qGray(shown.pixel(area.left() + frame, area.center().y()));
        const auto ink = [&](int x, int y) { return std::abs(qGray(shown.pixel(x, y)) - background) > 80; };
        for (int x = area.left() + frame; x <= area.right() - frame; ++x) {
            int top = area.bottom(), bottom = area.top();
            for (int column = x; column <= std::min(x + 2, area.right()); ++column)
                for (int y = area.top() + frame; y <= area.bottom() - frame; ++y)
                    if (ink(column, y)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            if (top <= bottom)
                return bottom - top + 1 > 4 * ratio;
        }
        return false;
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
        if (leadsOn || root()->regularController()) {
            EXPECT_TRUE(symbolRightOf(pictures, runs.first().rect)) << each.item.displayTitle().toStdString();
        }
    }
    EXPECT_GT(labelled, 1);
    if (root()->compactController()) {
        EXPECT_GT(chevrons, 0) << "the narrow sidebar's rows lead on with chevrons";
    }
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
                if (column->isVisible() && bar->isVisible()) {
                    EXPECT_LT(bar->x(), column->width() / 2) << "a scroll indicator on the column's right edge";
                }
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
    // Typing in the steps, the bar of their commands stands at the trailing end of their column,
    // its left one, with the button that ends editing leftmost.
    pantry::TextView* steps = recipeScreen()->instructionsView();
    QTest::mouseClick(steps->viewport(), Qt::LeftButton, {}, steps->viewport()->rect().center());
    ASSERT_TRUE(test::waitFor([&] { return steps->keyboardBar() && steps->keyboardBar()->isVisible(); }));
    const pantry::KeyboardBar* commands = steps->keyboardBar();
    const QWidget* column = pantry::View::enclosingScrollArea(steps)->viewport();
    const auto centre = [&](const QWidget* widget) { return widget->mapTo(window, widget->rect().center()).x(); };
    EXPECT_TRUE(test::waitFor([&] { return centre(commands) < centre(column); }))
        << "the bar stands on the right of the column";
    for (const pantry::Button* command : commands->commandButtons())
        EXPECT_LT(commands->resignButton()->x(), command->x()) << "the button that ends editing is not leftmost";
}

// The plan mirrored: a day's number on the right with its weekday on its left and the add
// button at the row's left end; a meal's symbol on the right beside its title. The add menu's
// English entries keep their "…" at their end.
TEST_P(RightToLeftFlow, PlanRowsStandMirrored)
{
    ASSERT_TRUE(test::waitFor([] { return pantry::Planning::shared().granted(); }));
    const QDateTime today = pantry::Date::day(QDateTime::currentDateTime());
    pantry::Planning::shared().create(*libraryRecipe(QStringLiteral("Mirrored barley soup")), today.addSecs(3600 * 19));
    ASSERT_TRUE(test::waitFor([] { return !pantry::Planning::shared().events().isEmpty(); }));
    Content::setCurrent(Content::calendar());
    CalendarController* plan = static_cast<CalendarContent&>(Content::calendar()).calendar();
    ASSERT_TRUE(test::waitFor([&] { return plan && plan->isVisible() && plan->isReady(); }));
    settle();
    QAbstractItemView* view = plan->collectionView();
    QRect header, meal;
    PlanEntry day;
    for (const PlanEntry& entry : plan->snapshot().itemIdentifiers()) {
        if (entry->isSection && entry->day == today) {
            day = entry;
            view->scrollTo(plan->modelIndex(entry));
        }
    }
    ASSERT_TRUE(day);
    settle();
    for (const PlanEntry& entry : plan->snapshot().itemIdentifiers()) {
        if (entry == day)
            header = view->visualRect(plan->modelIndex(entry));
        else if (entry->event && entry->event->title == QStringLiteral("Mirrored barley soup"))
            meal = view->visualRect(plan->modelIndex(entry));
    }
    ASSERT_TRUE(header.isValid() && meal.isValid());
    const QList<DrawnItem> items = test::drawnItems(view->viewport());
    const QList<DrawnItem> heading = textRuns(items, header);
    const QString number = QLocale().toString(today.date(), QStringLiteral("dd"));
    const QString weekday = QLocale().toString(today.date(), QStringLiteral("dddd"));
    QRectF numberRect, weekdayRect;
    for (const DrawnItem& each : heading) {
        if (each.text.trimmed() == number)
            numberRect = each.rect;
        if (each.text.contains(weekday))
            weekdayRect = each.rect;
    }
    ASSERT_FALSE(numberRect.isEmpty());
    ASSERT_FALSE(weekdayRect.isEmpty());
    EXPECT_GT(numberRect.left(), header.center().x()) << "the day's number is not on the right";
    EXPECT_NEAR(numberRect.left() - weekdayRect.right(), 4, 4) << "the weekday is not beside the number";
    const QRect add = CalendarCell::addButtonRect(header, view->viewport());
    EXPECT_LT(add.center().x(), header.center().x()) << "the add button is not on the left";
    const QList<DrawnItem> plus = itemsIn(items, add, DrawnItem::Kind::picture);
    EXPECT_FALSE(plus.isEmpty()) << "no add symbol where the button is";
    const QList<DrawnItem> mealTexts = textRuns(items, meal);
    ASSERT_FALSE(mealTexts.isEmpty());
    // The symbol stands in the middle of the room between the row's edge and the title.
    const QList<DrawnItem> symbols = itemsIn(items, meal, DrawnItem::Kind::picture);
    ASSERT_EQ(symbols.size(), 1);
    EXPECT_GE(symbols.first().rect.left(), mealTexts.first().rect.right());
    EXPECT_LE(symbols.first().rect.left(), mealTexts.first().rect.right() + 24)
        << "the meal's symbol stands " << symbols.first().rect.left() - mealTexts.first().rect.right()
        << " px from its title";
    // The add menu, opened with a click on the button.
    EXPECT_TRUE(withMenu([&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, add.center()); },
                         [](QMenu* menu) {
                             int checked = 0;
                             for (QAction* entry : menu->actions())
                                 if (entry->text().endsWith(QStringLiteral("…"))) {
                                     ++checked;
                                     EXPECT_TRUE(beginsWithALetter(menu, entry))
                                         << "the entry shows its … first: " << entry->text().toStdString();
                                 }
                             EXPECT_EQ(checked, 3) << "breakfast, lunch and dinner";
                             menu->close();
                         }))
        << "no add menu";
}

// Texts that lead a screen stand on its right, whatever language they are written in: the big
// title of a list, a recipe's title, the editor's section headings, a question's texts, a
// settings page's title.
TEST_P(RightToLeftFlow, LeadingTextsStandOnTheRight)
{
    const auto recipe = libraryRecipe(QStringLiteral("Mirrored onion tart"));
    const auto other = libraryRecipe(QStringLiteral("Mirrored leek tart"));
    // The visible label that shows the text, as the screen's own pieces hold it.
    const auto label = [](const QString& text) -> QWidget* {
        for (QWidget* each : QApplication::allWidgets())
            if (auto* shown = qobject_cast<QLabel*>(each); shown && shown->isVisible() && shown->text() == text)
                return shown;
        return nullptr;
    };
    // A question is the same window at either width; the narrow list asks through other ways.
    const bool narrowWindow = root()->compactController() != nullptr;
    const struct {
        const char* name;
        std::function<QWidget*()> open;
        bool wideOnly;
    } cases[] = {
        {"the list's title",
         [&] {
             showList();
             return label(QStringLiteral("All"));
         },
         false},
        {"a recipe's title",
         [&]() -> QWidget* {
             openRecipe(recipe);
             settle();
             return recipeScreen()->titleView();
         },
         false},
        {"an editor's heading",
         [&]() -> QWidget* {
             openRecipe(recipe);
             key(Qt::Key_E, Qt::ControlModifier);
             if (!test::waitFor([&] { return recipeScreen()->isEditingRecipe(); }))
                 return nullptr;
             settle();
             return recipeScreen()->ingredientsViewStack()->label();
         },
         false},
        {"a question",
         [&]() -> QWidget* {
             // An edit left for another recipe asks what becomes of its changes.
             editTitle(QStringLiteral(" again"));
             QAbstractItemView* view = recipes().list()->rows()->collectionView();
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(other));
             auto* box = shownWindow<QMessageBox>();
             // The message under the title, which is the shorter line.
             return box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")) : nullptr;
         },
         true},
        {"a settings page",
         [&]() -> QWidget* {
             if (shownWindow<QMessageBox>(0))
                 clickAnswer(QStringLiteral("Don't Save"));
             key(Qt::Key_Comma, Qt::ControlModifier);
             auto* settings = shownWidget<PreferencesController>();
             if (!settings)
                 return nullptr;
             settle();
             return label(settings->topViewController()->windowTitle());
         },
         false},
    };
    for (const auto& each : cases) {
        if (each.wideOnly && narrowWindow)
            continue;
        SCOPED_TRACE(each.name);
        QWidget* shown = each.open();
        ASSERT_TRUE(shown) << "not shown";
        const QList<DrawnItem> runs = textRuns(test::drawnItems(shown), shown->rect());
        ASSERT_FALSE(runs.isEmpty()) << "no text drawn";
        const DrawnItem& first = runs.first();
        EXPECT_GT(first.rect.right(), shown->width() - 40) << first.text.toStdString() << " does not reach the right";
        if (first.rect.width() < shown->width() / 2) {
            EXPECT_GT(first.rect.left(), shown->width() / 2) << first.text.toStdString() << " stands on the left";
        }
    }
    if (auto* settings = shownWidget<PreferencesController>(0))
        settings->window()->close();
}

// The browser's way back leads on the right and points right; the way forward on its left
// points left.
TEST_P(RightToLeftFlow, BrowserArrowsPointTheWayTheBarReads)
{
    Content::setCurrent(Content::browser());
    settle();
    BrowserSearchBar* bar = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        for (auto* each : window->findChildren<BrowserSearchBar*>())
            if (each->isVisible())
                bar = each;
        return bar != nullptr;
    }));
    QToolButton *back = nullptr, *forward = nullptr;
    for (auto* each : bar->findChildren<QToolButton*>()) {
        if (each->property("symbol") == QStringLiteral("arrow.left"))
            back = each;
        if (each->property("symbol") == QStringLiteral("arrow.right"))
            forward = each;
    }
    ASSERT_TRUE(back && forward);
    if (back->isVisible() && forward->isVisible()) {
        EXPECT_GT(back->mapTo(bar, QPoint()).x(), forward->mapTo(bar, QPoint()).x());
    }
    const auto drawn = [](QToolButton* button) {
        return button->icon().pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    };
    EXPECT_FALSE(pointsLeft(drawn(back))) << "the way back points left";
    EXPECT_TRUE(pointsLeft(drawn(forward))) << "the way forward points right";
}

// The browser's handle stands on the page's edge towards its recipe, the page's left in a
// mirrored window, and a drag rightwards there gives the recipe the room the page gives up.
TEST_P(RightToLeftFlow, BrowserHandleStandsBetweenThePageAndItsRecipe)
{
    if (root()->compactController())
        return; // A narrow window shows the page alone.
    Content::setCurrent(Content::browser());
    settle();
    QWidget* handle = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        for (QWidget* each : root()->regularController()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (each->isVisible() && each->cursor().shape() == Qt::SizeHorCursor)
                handle = each;
        return handle != nullptr;
    })) << "no handle";
    auto* splitter = root()->regularController()->splitView()->findChild<QSplitter*>();
    ASSERT_TRUE(splitter);
    QWidget* page = splitter->widget(1);
    const QPoint grip = handle->mapTo(window, handle->rect().center());
    EXPECT_NEAR(grip.x(), page->mapTo(window, QPoint()).x(), handle->width()) << "not at the page's left edge";
    const int before = page->width();
    QWindow* native = window->windowHandle();
    QTest::mousePress(native, Qt::LeftButton, {}, grip);
    QTest::mouseMove(native, grip + QPoint(30, 0));
    QTest::mouseMove(native, grip + QPoint(60, 0));
    QTest::mouseRelease(native, Qt::LeftButton, {}, grip + QPoint(60, 0));
    settle();
    EXPECT_NEAR(page->width(), before - 60, 2) << "a drag rightwards does not narrow the page";
}

// "Image Previews: Left" puts the pictures on the left of a mirrored list, "Right" on its right.
TEST_P(RightToLeftFlow, ImagePreviewsStandOnTheSideTheSettingNames)
{
    const auto recipe = libraryRecipe(QStringLiteral("Mirrored pepper stew"));
    using Position = pantry::Appearance::ThumbnailPosition;
    for (const Position side : {Position::left, Position::right}) {
        SCOPED_TRACE(side == Position::left ? "left" : "right");
        pantry::Settings::shared().setRecipeListThumbnail(side);
        showList();
        QAbstractItemView* view = recipes().list()->rows()->collectionView();
        view->viewport()->update();
        settle();
        const QPoint centre = rowCentre(recipe);
        const QRect row = view->visualRect(view->indexAt(centre));
        const QList<DrawnItem> items = test::drawnItems(view->viewport());
        const QList<DrawnItem> pictures = itemsIn(items, row, DrawnItem::Kind::picture);
        const QList<DrawnItem> texts = textRuns(items, row);
        ASSERT_FALSE(texts.isEmpty());
        const DrawnItem* preview = nullptr;
        for (const DrawnItem& each : pictures)
            if (each.rect.width() >= 40)
                preview = &each;
        ASSERT_TRUE(preview) << "no preview";
        if (side == Position::left) {
            EXPECT_LT(preview->rect.right(), texts.first().rect.left());
        } else {
            EXPECT_GT(preview->rect.left(), texts.first().rect.right());
        }
    }
    pantry::Settings::shared().setRecipeListThumbnail(Position::left);
}

// The wide window's width and the narrow one's.
INSTANTIATE_TEST_SUITE_P(Widths, RightToLeftFlow, ::testing::Values(1100, 420),
                         [](const auto& info) { return info.param > 700 ? "regular" : "compact"; });

} // namespace

// The Recipes list of the whole program under the pointer: the buttons a hovered row offers
// in a strip of their own, the texts and pictures a click opens the row by, with pictures shown
// on either side or not at all, the right button in a narrow window, and the chosen row read
// in both layouts.
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipesContent.h"
#include "app/library/RowHoverButtons.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/textviews/TextView.h"
#include "platform/objects/Context.h"
#include "platform/ui/CardTransition.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/EmptyLibrary.h"
#include "tests/app/shell/program/ProgramFixture.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/PointerDrags.h"
#include "tests/support/TestPictures.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QMenu>

using namespace nimo;

namespace {

// One sample recipe and the picture it is given. The title also serves as the key by which uriOf()
// and the row helpers find the row, so no two samples may share one, and its first word is what
// hover() and several clicks aim at.
struct Sample {
    const char* title;
    const char* description;
    // The colour handed to encodedPicture() for the sample's 200 by 200 PNG.
    QColor picture;
};

using Placement = pantry::Appearance::ThumbnailPosition;

// Names the placement in a trace. A value other than left and right reads as no pictures.
const char* placementName(Placement placement)
{
    return placement == Placement::left    ? "pictures left"
           : placement == Placement::right ? "pictures right"
                                           : "no pictures";
}

// Sorted by title, they are the list's first rows.
const Sample samples[] = {
    {"Apple crumble", "Oats and butter over baked apples, with cream poured over the warm fruit.", Qt::darkGreen},
    {"Barley soup", "A thick winter soup of barley, leeks and carrots that keeps for days in the cold.",
     Qt::darkYellow},
    {"Carrot cake", "Grated carrots, walnuts and cinnamon under a cream cheese frosting for the weekend.", Qt::darkRed},
};

// Fills an emptied library with the three samples and six filler recipes, and measures the rows by
// what the list's viewport really draws. Rectangles and points of rows, texts, pictures and
// buttons are in that viewport's coordinates, so they can be compared directly, and they go stale
// as soon as the list scrolls or changes its width.
class RecipeRowsFlow : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        // Set ahead of the base class's set-up, so that whatever it starts already finds this
        // sorting.
        pantry::Settings::shared().setSorting(1, QStringLiteral("recipes"));
        ProgramFixture::SetUp();
        test::emptyLibrary();
        auto context = Store::shared().viewContext();
        for (const Sample& sample : samples) {
            auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
            context->assign(recipe, Store::shared().activePersistentStore());
            // "Apple crumble" gets the id "apple-crumble". The first test looks the recipe up by
            // this id after a cancelled deletion.
            recipe->setString(QStringLiteral("id"), QString::fromUtf8(sample.title).toLower().replace(u' ', u'-'));
            recipe->setString(QStringLiteral("title"), QString::fromUtf8(sample.title));
            recipe->setString(QStringLiteral("text"), QString::fromUtf8(sample.description));
            recipe->setString(QStringLiteral("ingredients"), QStringLiteral("2 apples\n100 g oats"));
            // An empty optional is the result that means the picture was accepted.
            ASSERT_EQ(recipe->setImages({RecipeImageObject::make(
                          *pantry::Image::with(test::encodedPicture(200, 200, "png", sample.picture)), *context)}),
                      std::nullopt);
            recipes.push_back(recipe);
        }
        // A library longer than the window, as most are: the list keeps a scroll bar beside its rows.
        for (int i = 1; i <= 6; ++i) {
            auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
            context->assign(recipe, Store::shared().activePersistentStore());
            recipe->setString(QStringLiteral("title"), QStringLiteral("Zucchini bake %1").arg(i));
            recipes.push_back(recipe);
        }
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
        // The pointer form of the cast gives null for another type instead of throwing, so the
        // assertion below can report it.
        content = dynamic_cast<RecipesContent*>(&Content::recipes());
        ASSERT_TRUE(content);
        Content::setCurrent(*content);
        // Lists the whole library, whatever entry was chosen before.
        content->setSelectedItem(*content->item(QStringLiteral("recipes.all")));
        list = content->list();
        // A saved recipe need not be in the list's snapshot at once. The tests look rows up by
        // title, so set-up ends only when the last sample has its row.
        ASSERT_TRUE(test::waitFor([&] { return uriOf(samples[2].title).size() > 0; }));
    }

    // Deletes what the test put in the shared store and saves that before the base class takes its
    // part down. The picture setting is shared as well, so it goes back to the left for the tests
    // that follow.
    void TearDown() override
    {
        auto context = Store::shared().viewContext();
        for (const auto& recipe : recipes)
            context->delete_(recipe);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        ProgramFixture::TearDown();
        pantry::Settings::shared().setRecipeListThumbnail(Placement::left);
    }

    // Pictures shown on that side of the rows, or none, once the list has laid its rows out
    // that way.
    void showPictures(Placement placement)
    {
        // Left and right look the same to the wait below, which tells only rows with a picture
        // from rows without one.
        pantry::Settings::shared().setRecipeListThumbnail(placement);
        const bool pictured = placement != Placement::none;
        ASSERT_TRUE(test::waitFor([&] {
            // Lets the posted layout and loading work run before the rows are measured again.
            QApplication::processEvents();
            return std::all_of(std::begin(samples), std::end(samples),
                               [&](const Sample& sample) { return pictured == !rowPictures(sample.title).isEmpty(); });
        }));
    }

    platform::SnapshotListView* view() const { return list->rows()->collectionView(); }

    // The list knows its rows by URI, so the title is looked up through each row's object. The
    // result is empty while no listed recipe has the title, which is what the waits for new rows
    // rely on.
    QString uriOf(const char* title) const
    {
        const auto& items = list->rows()->snapshot().itemIdentifiers();
        for (const QString& uri : items)
            if (const auto object = list->object(uri); object && object->title() == QString::fromUtf8(title))
                return uri;
        return {};
    }

    // Asked anew at each use, since scrolling, a new width or another picture setting moves the
    // row.
    QRect rowRect(const char* title) const { return view()->visualRect(list->rows()->modelIndex(uriOf(title))); }

    // The texts the row draws, in the viewport's coordinates.
    QList<test::DrawnItem> rowTexts(const char* title) const
    {
        QList<test::DrawnItem> texts;
        // A text belongs to the row that holds its centre, so one whose rectangle reaches a little
        // over the row's edge is still counted, and for one row.
        for (const test::DrawnItem& item : test::drawnItems(view()->viewport()))
            if (item.kind == test::DrawnItem::Kind::text && rowRect(title).contains(item.rect.center().toPoint()))
                texts << item;
        return texts;
    }

    // The picture the row draws as its thumbnail, once loaded; not the symbols of its texts and
    // buttons.
    QList<QRect> rowPictures(const char* title) const
    {
        QList<QRect> pictures;
        // The width of 80 pixels is what separates a thumbnail from a symbol. Thumbnails drawn
        // narrower than that would count as no picture, and showPictures() would wait for them in
        // vain.
        for (const test::DrawnItem& item : test::drawnItems(view()->viewport()))
            if (item.kind == test::DrawnItem::Kind::picture && item.rect.width() >= 80 &&
                rowRect(title).contains(item.rect.center().toPoint()))
                pictures << item.rect.toAlignedRect();
        return pictures;
    }

    // Where the row draws the first run of text that holds the word.
    QPoint textPoint(const char* title, const QString& word) const
    {
        // The word has to lie within one drawn run: a phrase broken over two lines is not found,
        // which is why callers pass a single word.
        for (const test::DrawnItem& item : rowTexts(title))
            if (item.text.contains(word))
                return item.rect.center().toPoint();
        // The failure is recorded without ending the test, and the row's centre gives the caller a
        // point to go on with.
        ADD_FAILURE() << "no text with " << word.toStdString() << " in the row of " << title;
        return rowRect(title).center();
    }

    // Moves the pointer onto the row's title, as a hand does, and waits for its buttons.
    RowHoverButtons* hover(const char* title)
    {
        // The row has to be scrolled into view first, because textPoint() finds only what the
        // viewport draws.
        view()->scrollTo(list->rows()->modelIndex(uriOf(title)));
        moveTo(view()->viewport(), textPoint(title, QString::fromUtf8(title).section(u' ', 0, 0)));
        // The window takes the move at once; what it posts on the way follows.
        QApplication::processEvents();
        // The list is not asked for a particular row's buttons here, so faultsOf() checks that the
        // bar lies on the row that was meant.
        return list->hoverButtons();
    }

    // What is wrong with the buttons on the row: too few shown, unsized, or over its texts.
    QStringList faultsOf(RowHoverButtons* bar, const char* title) const
    {
        // Gathers the faults as text instead of failing at the first, so one message tells them
        // all. The wording matters too: coveredTexts() in the long titles' test picks faults out
        // by the word "covers".
        QStringList faults;
        // The bar's geometry is in its parent's coordinates, so this comparison needs the bar
        // placed in the viewport's own coordinates.
        if (!bar->isVisible() || !rowRect(title).contains(bar->geometry()))
            faults << QStringLiteral("no buttons on the row");
        int shown = 0;
        for (QAbstractButton* button : bar->buttons()) {
            // A button squeezed below 20 pixels either way does not count as shown. With one of
            // five only 18 pixels wide, the fault reads "4 buttons shown".
            if (!button->isVisibleTo(program->window()) || button->width() < 20 || button->height() < 20)
                continue;
            ++shown;
            // A button's own position is relative to its parent; mapped to the viewport it can be
            // held against the drawn texts and pictures.
            const QRect area(button->mapTo(view()->viewport(), QPoint()), button->size());
            for (const test::DrawnItem& text : rowTexts(title))
                if (area.intersects(text.rect.toAlignedRect()))
                    faults << QStringLiteral("%1 covers \"%2\"").arg(button->toolTip(), text.text);
            for (const QRect& picture : rowPictures(title))
                if (area.intersects(picture))
                    faults << QStringLiteral("%1 covers the picture").arg(button->toolTip());
        }
        // Five is one button for each action the first test runs: cooking, favourite, calendar,
        // groceries and delete.
        if (shown != 5)
            faults << QStringLiteral("%1 buttons shown").arg(shown);
        return faults;
    }

    // Matches the start of the tooltip, so a tip that goes on after these words still counts. Two
    // tips begin with "Add to", so callers must pass enough of it to tell them apart. Null when
    // none matches.
    QAbstractButton* button(RowHoverButtons* bar, const QString& tip) const
    {
        for (QAbstractButton* each : bar->buttons())
            if (each->toolTip().startsWith(tip))
                return each;
        return nullptr;
    }

    // Closes what a button opened over the window: an alert by its Cancel, a sheet.
    void dismissWhatOpened()
    {
        // The loop ends only because each Cancel takes an alert off the shown ones. Cancel is also
        // what keeps the recipe when Delete has asked.
        while (!alerts->shown.empty())
            alerts->choose(QStringLiteral("Cancel"));
        if (QWidget* sheet = openSheet())
            sheet->close();
        // The sheet may take a moment to go, and the next hover needs the window uncovered.
        test::waitFor([&] { return !openSheet(); });
    }

    // Borrowed from the running program, like the list below, and set only near the end of
    // SetUp().
    RecipesContent* content = nullptr;
    RecipeListController* list = nullptr;
    // Recipes to be deleted in TearDown(), so a test that inserts its own must add them here. The
    // first three stand in the order of the samples: index 0 is Apple crumble in both.
    std::vector<std::shared_ptr<RecipeObject>> recipes;
};

// First looks at the buttons on each sample's row under each picture setting, then clicks the five
// in turn on the first row, with the pictures left where the last round put them.
TEST_F(RecipeRowsFlow, eachHoveredRowShowsItsFiveButtonsBesideItsTextsAndEachRunsItsAction)
{
    // With none between right and left, showPictures() sees the pictures go and come back, so the
    // change of side is not mistaken for the old layout.
    for (const Placement placement : {Placement::right, Placement::none, Placement::left}) {
        SCOPED_TRACE(placementName(placement));
        showPictures(placement);
        for (const Sample& sample : samples) {
            const QStringList faults = faultsOf(hover(sample.title), sample.title);
            EXPECT_TRUE(faults.isEmpty()) << sample.title << ": " << faults.join(QStringLiteral("; ")).toStdString();
        }
    }

    const char* title = samples[0].title;
    const auto& recipe = recipes[0];
    const struct {
        const char* tip;
        // What shows that the action ran: a flag on the recipe, or something opened over the
        // window. Calendar and groceries may answer with a sheet or an alert, and either counts.
        std::function<bool()> done;
    } steps[] = {
        {"Want to Cook", [&] { return recipe->wantToCook(); }},
        {"Favorite", [&] { return recipe->favorite(); }},
        {"Add to Calendar", [&] { return openSheet() || !alerts->shown.empty(); }},
        {"Add to Groceries", [&] { return openSheet() || !alerts->shown.empty(); }},
        {"Delete", [&] { return !alerts->shown.empty(); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tip);
        // Hovered again for each step, since the sheet or alert of the step before may have come
        // between the pointer and the row.
        RowHoverButtons* bar = hover(title);
        QAbstractButton* chosen = button(bar, QString::fromUtf8(step.tip));
        ASSERT_TRUE(chosen);
        click(chosen, chosen->rect().center());
        EXPECT_TRUE(test::waitFor(step.done));
        // Where nothing opened, the pointer is still on the row, so the buttons must still be
        // complete and clear of the texts as the row draws them now. Under a sheet or an alert
        // that is not asked.
        if (!openSheet() && alerts->shown.empty()) {
            const QStringList faults = faultsOf(bar, title);
            EXPECT_TRUE(faults.isEmpty()) << "after the click: " << faults.join(QStringLiteral("; ")).toStdString();
        }
        dismissWhatOpened();
    }
    // Looked up in the store, because the test's own pointer would outlive a deletion.
    EXPECT_TRUE(RecipeObject::find(recipe->id().value_or(QString()))) << "Cancel keeps the recipe";
}

// Tries 31 list widths, from 300 to 600 in steps of 10, with pictures on the left and with none. A
// click that fell on a hover button instead of the row would leave the other recipe open, set a
// flag or open an alert, and the checks look for each of these.
TEST_F(RecipeRowsFlow, aClickOnAHoveredRowsPictureTitleOrDescriptionOpensItAtEveryListWidth)
{
    RecipeController* screen = content->recipe();
    const auto opened = [&](const char* title) {
        // The screen may hold no recipe yet, so that is tested before the title.
        return test::waitFor([&] { return screen->recipe() && screen->recipe()->title() == QString::fromUtf8(title); });
    };
    // Apple crumble's title, far from any button, opens another recipe between two clicks, so
    // that each click has to open its row anew.
    const auto openAnother = [&] {
        hover(samples[0].title);
        click(view()->viewport(), textPoint(samples[0].title, QStringLiteral("Apple")));
        return opened(samples[0].title);
    };
    for (const Placement placement : {Placement::left, Placement::none}) {
        SCOPED_TRACE(placementName(placement));
        showPictures(placement);
        for (int width = 300; width <= 600; width += 10) {
            SCOPED_TRACE(width);
            content->supplementaryViewController()->setFixedWidth(width);
            // The points below are measured from the drawn row, so the row must first have taken
            // the new width.
            ASSERT_TRUE(
                test::waitFor([&] { return rowRect(samples[1].title).width() == view()->viewport()->width(); }));

            // The first sample is left out because openAnother() uses it as the recipe in between.
            for (const Sample& sample : {samples[1], samples[2]}) {
                const QString words = QString::fromUtf8(sample.title) + u' ' + QString::fromUtf8(sample.description);
                hover(sample.title);
                // The first and the last letters of each line of the title and of the description,
                // the middle of the picture (and at some widths points around it), and where a
                // picture on the left has its middle.
                QList<QPoint> points;
                // A run is taken when its first six letters occur in the title or the description,
                // so an ending cut short does not matter: "Barley soup" is matched by "Barley".
                // Other texts of the row are passed over.
                for (const test::DrawnItem& text : rowTexts(sample.title))
                    if (words.contains(text.text.trimmed().left(6)))
                        points << QPoint(int(text.rect.left()) + 2, int(text.rect.center().y()))
                               << QPoint(int(text.rect.right()) - 2, int(text.rect.center().y()));
                // Two points for each run, so at least two runs of text were found.
                ASSERT_GE(points.size(), 4) << sample.title;
                const qsizetype shown = placement == Placement::none ? 0 : 1;
                // The picture may load after the row is laid out. Without this wait its points
                // could be missing from the list below.
                ASSERT_TRUE(test::waitFor([&] { return rowPictures(sample.title).size() == shown; })) << sample.title;
                const QList<QRect> pictures = rowPictures(sample.title);
                for (const QRect& picture : pictures) {
                    points << picture.center();
                    // Only at 300, 400, 500 and 600, to keep the number of clicks down. In a
                    // picture 80 pixels wide the extra points lie 20 and 60 pixels from its left
                    // edge.
                    if (width % 100 == 0)
                        for (const QPoint& quarter : {QPoint(1, 1), QPoint(3, 1), QPoint(1, 3), QPoint(3, 3)})
                            points << picture.topLeft() +
                                          QPoint(picture.width() * quarter.x() / 4, picture.height() * quarter.y() / 4);
                }
                const QRect row = rowRect(sample.title);
                // This is 56 pixels from the row's left edge. It is added without pictures too,
                // where the same place must open the row just as well.
                points << QPoint(row.left() + 11 + 45, row.center().y());
                for (const QPoint& point : points) {
                    ASSERT_TRUE(openAnother());
                    // The hand comes back to the list from the recipe it opened.
                    QWidget* window = program->window();
                    moveTo(window, QPoint(window->width() - 20, window->height() / 2));
                    // Brings the buttons up before the click, as they could be in its way, and
                    // scrolls the row back into view. The points were measured in the viewport
                    // after such a hover and hold only while the row stands at the same place.
                    hover(sample.title);
                    click(view()->viewport(), point);
                    EXPECT_TRUE(opened(sample.title)) << sample.title << " at " << point.x() << "," << point.y();
                }
            }

            // No click may have reached a button: neither flag is set on any recipe, fillers
            // included.
            for (const auto& recipe : recipes)
                EXPECT_FALSE(recipe->favorite() || recipe->wantToCook())
                    << recipe->title().value_or(QString()).toStdString();
            EXPECT_TRUE(alerts->shown.empty());
            dismissWhatOpened();
        }
    }
}

// The row of the recipe opened in the wide window stays chosen when the window narrows: it
// takes the narrow window's light fill with dark texts, and the tint with light ones again
// when the window widens.
TEST_F(RecipeRowsFlow, theChosenRowsTextsReadInTheWideWindowTheNarrowOneAndBack)
{
    const char* title = samples[1].title;
    view()->scrollTo(list->rows()->modelIndex(uriOf(title)));
    click(view()->viewport(), textPoint(title, QStringLiteral("Barley")));
    RecipeController* screen = content->recipe();
    ASSERT_TRUE(test::waitFor([&] { return screen->recipe() && screen->recipe()->title() == title; }));
    // Compares each text's colour with the colour found behind it in a picture of the viewport,
    // and lists those under the readable limit with their contrast to two decimals.
    const auto unreadable = [&] {
        QApplication::processEvents();
        const QImage shown = view()->viewport()->grab().toImage();
        QStringList faults;
        for (const test::DrawnItem& text : rowTexts(title))
            if (const double contrast = test::contrastOf(text, test::colourBehind(shown, text));
                contrast < test::readableContrast)
                faults << QStringLiteral("\"%1\" (%2)").arg(text.text).arg(contrast, 0, 'f', 2);
        return faults;
    };
    // The index is looked up afresh each time, because the check runs again after the window has
    // changed its layout.
    const auto chosen = [&] { return view()->selectionModel()->isSelected(list->rows()->modelIndex(uriOf(title))); };
    const auto expectReadable = [&](const char* when) {
        // Checked along with the contrast, since a row that had lost its selection could be
        // readable without showing anything about the chosen fill.
        EXPECT_TRUE(chosen()) << when << ": the row is no longer chosen";
        const QStringList faults = unreadable();
        EXPECT_TRUE(faults.isEmpty()) << when << ": " << faults.join(QStringLiteral(", ")).toStdString();
    };
    expectReadable("wide");

    QWidget* window = program->window();
    // The real size at the start, kept so that the window can return to exactly that.
    const QSize wide = window->size();
    window->resize(420, wide.height());
    ASSERT_TRUE(test::waitFor([&] { return program->root()->compactController() != nullptr; }));
    // The recipe covers the narrow window; dragged aside by its edge, it uncovers the list with
    // the row still chosen.
    ASSERT_TRUE(screen->isPushedOverLayout());
    // The drag runs level with the middle of the recipe's title, from 8 pixels off the window's
    // left edge.
    const int y = screen->titleView()->mapTo(window, screen->titleView()->rect().center()).y();
    bool dragged = false;
    test::drag(window, {{8, y}, {190, y}, 18, 50, 0}, [&] {
        auto* card = window->findChild<platform::CardTransitionView*>();
        ASSERT_TRUE(card && card->isVisible()) << "the recipe does not follow the pointer";
        // An assertion in this callback leaves only the callback. The flag is set after it, so the
        // check below also fails when the callback never ran or found no card.
        dragged = true;
        expectReadable("narrow, the recipe dragged aside");
    });
    EXPECT_TRUE(dragged);
    // The card has to be gone before the window is resized, so that the wide layout does not start
    // in the middle of a transition.
    ASSERT_TRUE(test::waitFor([&] { return !window->findChild<platform::CardTransitionView*>(); }));

    window->resize(wide);
    ASSERT_TRUE(test::waitFor([&] { return program->root()->regularController() != nullptr; }));
    // Chooses the row again by a click, so the last check is about its colours in the wide window
    // and does not depend on the choice having outlasted the resize.
    click(view()->viewport(), textPoint(title, QStringLiteral("Barley")));
    ASSERT_TRUE(test::waitFor(chosen));
    expectReadable("wide again");
}

// Long titles of many lines, the row chosen: the buttons keep beside the ends of its lines, at
// every list width of the wide window and in the narrow one.
TEST_F(RecipeRowsFlow, aChosenRowsButtonsKeepOffTheEndsOfItsLongTitlesLines)
{
    // Their first words differ, as the hovers and clicks find each title by its first word. The
    // escaped letter counts on the compiler writing narrow strings in UTF-8, which fromUtf8()
    // expects.
    const char* titles[] = {"Parmigiana di melanzane all'antica con mozzarella di bufala e basilico fresco",
                            "Pappardelle al rag\u00f9 di cinghiale con funghi porcini e pecorino stagionato"};
    auto context = Store::shared().viewContext();
    for (const char* title : titles) {
        auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        context->assign(recipe, Store::shared().activePersistentStore());
        recipe->setString(QStringLiteral("title"), QString::fromUtf8(title));
        recipe->setString(QStringLiteral("text"),
                          QStringLiteral("Un piatto della tradizione, cotto lentamente e servito tiepido in tavola."));
        recipe->setString(QStringLiteral("ingredients"), QStringLiteral("2 melanzane\n300 g mozzarella"));
        recipe->setFavorite(true);
        recipes.push_back(recipe);
    }
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    // The second title was inserted last; its row is waited for before either is measured.
    ASSERT_TRUE(test::waitFor([&] { return !uriOf(titles[1]).isEmpty(); }));
    // Keeps only the faults about a button lying over a text or a picture, such as one reading
    // "Delete covers" and the text; a missing or small button is not judged here. The word must
    // stay the same as in faultsOf(), or this finds nothing and the test passes.
    const auto coveredTexts = [&](const char* title) {
        QStringList faults;
        for (const QString& fault : faultsOf(hover(title), title))
            if (fault.contains(QStringLiteral(" covers ")))
                faults << fault;
        return faults;
    };
    for (const Placement placement : {Placement::left, Placement::right, Placement::none}) {
        SCOPED_TRACE(placementName(placement));
        // Set directly, because showPictures() waits for the samples' pictures, and the two
        // recipes looked at here have none.
        pantry::Settings::shared().setRecipeListThumbnail(placement);
        for (int width = 320; width <= 600; width += 20) {
            SCOPED_TRACE(width);
            content->supplementaryViewController()->setFixedWidth(width);
            ASSERT_TRUE(test::waitFor([&] { return rowRect(titles[0]).width() == view()->viewport()->width(); }));
            for (const char* title : titles) {
                view()->scrollTo(list->rows()->modelIndex(uriOf(title)));
                click(view()->viewport(), textPoint(title, QString::fromUtf8(title).section(u' ', 0, 0)));
                ASSERT_TRUE(test::waitFor(
                    [&] { return view()->selectionModel()->isSelected(list->rows()->modelIndex(uriOf(title))); }));
                QWidget* window = program->window();
                // Takes the pointer off the list, so that the hover after it enters the chosen row
                // anew.
                moveTo(window, QPoint(window->width() - 20, window->height() / 2));
                const QStringList faults = coveredTexts(title);
                EXPECT_TRUE(faults.isEmpty()) << title << ": " << faults.join(QStringLiteral("; ")).toStdString();
            }
        }
    }
    // Undoes setFixedWidth(), which set both limits. Left in place, they would hold the list at
    // 600 pixels in the narrow window.
    content->supplementaryViewController()->setMinimumWidth(0);
    content->supplementaryViewController()->setMaximumWidth(QWIDGETSIZE_MAX);
    QWidget* window = program->window();
    for (const int width : {360, 420, 500}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        ASSERT_TRUE(test::waitFor([&] { return program->root()->compactController() != nullptr; }));
        for (const Placement placement : {Placement::left, Placement::right, Placement::none}) {
            SCOPED_TRACE(placementName(placement));
            pantry::Settings::shared().setRecipeListThumbnail(placement);
            RecipeController* screen = content->recipe();
            // Closes the recipe that covers the list. An assertion in here ends only the lambda,
            // so the callers ask HasFatalFailure() after it.
            const auto back = [&] {
                ASSERT_TRUE(test::waitFor([&] { return screen->closeButton()->isVisible(); }));
                click(screen->closeButton(), screen->closeButton()->rect().center());
                ASSERT_TRUE(test::waitFor([&] { return !screen->isPushedOverLayout() && view()->isVisible(); }));
            };
            for (const char* title : titles) {
                // The recipe opened in the wide part may still cover the list when the window has
                // narrowed.
                if (screen->isPushedOverLayout())
                    back();
                if (HasFatalFailure())
                    return;
                view()->scrollTo(list->rows()->modelIndex(uriOf(title)));
                click(view()->viewport(), textPoint(title, QString::fromUtf8(title).section(u' ', 0, 0)));
                // In the narrow window the click also pushes the recipe over the list, so it has
                // to be closed again before the row's buttons can be looked at.
                ASSERT_TRUE(test::waitFor([&] { return screen->isPushedOverLayout(); }));
                back();
                if (HasFatalFailure())
                    return;
                // The window's top right corner, off the rows, so that the hover that follows is a
                // new one.
                moveTo(window, QPoint(window->width() - 5, 5));
                const QStringList faults = coveredTexts(title);
                EXPECT_TRUE(faults.isEmpty()) << title << ": " << faults.join(QStringLiteral("; ")).toStdString();
            }
        }
    }
}

// The row's menu must come up without the press also opening the recipe, which in this window
// would cover the list.
TEST_F(RecipeRowsFlow, aRightClickInANarrowWindowOpensOnlyTheRowsMenu)
{
    program->window()->resize(420, 800);
    ASSERT_TRUE(test::waitFor([&] { return view()->isVisible() && view()->viewport()->width() > 0; }));
    RecipeController* screen = content->recipe();
    const char* title = samples[1].title;
    click(view()->viewport(), textPoint(title, QStringLiteral("Barley")), Qt::RightButton);
    // Stays null when no popup comes or the popup is not a menu. The expectation does not end the
    // test, so the checks on the recipe still run.
    QMenu* menu = nullptr;
    EXPECT_TRUE(test::waitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    // An opening that was merely posted gets its turn here, before the screen is found hidden.
    QApplication::processEvents();
    EXPECT_FALSE(screen->isVisible()) << "the recipe opened behind the menu";
    // The screen may hold another recipe; only the clicked row's counts against it.
    EXPECT_FALSE(screen->recipe() && screen->recipe()->title() == title);
    if (menu)
        menu->close();
}

} // namespace

// The recipe screen settles on one layout for every size of the window: a recipe about as tall
// as its column, whose picture grows with the column's width, takes a few passes to lay out
// and never makes the column's scroll bar come and go without end, in the wide window and the
// narrow one, at sizes picked where the content just overflows, and while the window is dragged
// through many sizes with the recipe open.
#include "app/store/RecipeObject.h"
#include "framework/ui/Controls.h"
#include "framework/ui/Image.h"
#include "framework/ui/ImagesView.h"
#include "framework/ui/ScrollView.h"
#include "framework/viewer/LabeledStackView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/TestPictures.h"

#include <set>

using namespace nimo;

namespace {

// More passes than a settled layout ever takes: the columns' documents, the picture strip and
// the text wrapping each follow the new size once, and the window may come in two steps.
constexpr int mostPassesPerResize = 12;

struct RecipeShape {
    const char* name;
    QSize picture;
    int ingredients;
    int steps;
};

const RecipeShape shapes[] = {
    {"Short with a landscape picture", {800, 600}, 1, 1},
    {"Ordinary with a wide picture", {1500, 1000}, 4, 2},
    {"Ordinary with a photo", {1200, 900}, 4, 2},
    {"Long with a portrait picture", {600, 900}, 14, 8},
    {"Without a picture", {}, 6, 4},
};

// Counts how often the watched views are given a new size: each is one layout pass.
class PassCounter : public QObject {
public:
    void watch(QWidget* view)
    {
        if (!watched_.contains(view)) {
            watched_.append(view);
            view->installEventFilter(this);
        }
    }
    int passes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            ++passes;
        return false;
    }

private:
    QList<QPointer<QWidget>> watched_;
};

class RecipeLayoutFlow : public test::WholeProgram {
protected:
    static std::shared_ptr<RecipeObject> recipeOfShape(const RecipeShape& shape)
    {
        auto recipe = libraryRecipe(QString::fromLatin1(shape.name));
        QStringList ingredients;
        for (int i = 1; i <= shape.ingredients; ++i)
            ingredients << QStringLiteral("%1 g of flour, sifted twice").arg(i * 50);
        QStringList steps;
        for (int i = 1; i <= shape.steps; ++i)
            steps << QStringLiteral("Stir the pot for %1 minutes over a low flame, then let it rest before the "
                                    "next step so that the flavours can settle.")
                         .arg(i * 5);
        recipe->setString(QStringLiteral("ingredients"), ingredients.join(u'\n'));
        recipe->setString(QStringLiteral("instructions"), steps.join(u'\n'));
        if (shape.picture.isValid()) {
            const auto picture = pantry::Image::with(
                test::encodedPicture(shape.picture.width(), shape.picture.height(), "png", QColor(200, 120, 60)));
            EXPECT_TRUE(picture);
            EXPECT_EQ(recipe->setImages({RecipeImageObject::make(*picture, *Store::shared().viewContext())}),
                      std::nullopt);
        }
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return recipe;
    }

    static QList<pantry::ColumnStackView*> shownColumns()
    {
        QList<pantry::ColumnStackView*> shown;
        for (pantry::ColumnStackView* column : recipeScreen()->columns())
            if (column->isVisible())
                shown.append(column);
        return shown;
    }

    // How tall the column's content is at the width it now has.
    static int contentHeight(const pantry::ColumnStackView* column)
    {
        const QWidget* document = column->widget();
        return document->hasHeightForWidth() ? document->heightForWidth(document->width())
                                             : document->minimumSizeHint().height();
    }

    // Resizes the window with the recipe open, reopened where a change of layout closed it,
    // and fails when the screen took too many layout passes to settle.
    void resizeShowing(const std::shared_ptr<RecipeObject>& recipe, int width, int height)
    {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(width).arg(height).toStdString());
        counter.passes = 0;
        watchScreen();
        resize(width, height);
        if (!showsRecipe(recipe)) {
            openRecipe(recipe);
            counter.passes = 0;
            watchScreen();
            // The layout the recipe opened in, at the size asked for.
            resize(width, height + 1);
        }
        // A layout that flips between two states posts a pass on every turn of the event loop,
        // long after one that settled has stopped.
        for (int turn = 0; turn < 20; ++turn)
            QApplication::processEvents();
        EXPECT_LE(counter.passes, mostPassesPerResize)
            << "the recipe's layout took " << counter.passes << " passes to settle";
        EXPECT_TRUE(recipeScreen()->isVisible());
    }

    void watchScreen()
    {
        for (pantry::ColumnStackView* column : recipeScreen()->columns())
            counter.watch(column->widget());
        counter.watch(recipeScreen()->imagesView());
    }

    PassCounter counter;
};

// For each column the recipe fills, the window is made just too short for the content, by a
// little less than a scroll bar's width of picture and text: the sizes at which a scroll bar
// that narrowed the column would make the content fit again.
TEST_F(RecipeLayoutFlow, aRecipeAboutAsTallAsItsColumnSettlesAtEveryWidth)
{
    const int widths[] = {narrow, wide + 20, 1231};
    for (const RecipeShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto recipe = recipeOfShape(shape);
        // Opened from the wide window's list, which is there from the start.
        resize(wide, 1000);
        openRecipe(recipe);
        for (const int width : widths) {
            SCOPED_TRACE(width);
            // Tall enough for the whole recipe: no column scrolls.
            resizeShowing(recipe, width, 2000);
            QList<std::pair<int, int>> targets;
            for (pantry::ColumnStackView* column : shownColumns()) {
                const int chrome = window->height() - column->viewport()->height();
                const int content = contentHeight(column);
                for (const int under : {-2, 1, 4, 7, 10, 13, 17})
                    targets.append({chrome, content - under});
            }
            for (const auto& [chrome, visible] : targets)
                resizeShowing(recipe, width, std::max(chrome + visible, 300));
        }
    }
}

// In one column a tall first picture is scrolled so that its lower edge sits at mid-height of
// what the column shows, whatever recipe was open before: one shorter than the column, a long
// one or one without a picture. Regular with the sidebar beside, and narrow.
TEST_F(RecipeLayoutFlow, aTallFirstPictureEndsAtMidHeightWhateverWasOpenBefore)
{
    const auto portrait = recipeOfShape({"Tall portrait picture", {600, 1400}, 10, 6});
    const RecipeShape before[] = {{"Short without a picture", {}, 1, 1}, shapes[3], shapes[0]};
    // Opened with a click on its row, the wide window's sidebar opened again beside the list (the
    // click closed it).
    const auto open = [this](const std::shared_ptr<RecipeObject>& recipe) {
        showList();
        QTest::mouseClick(recipes().list()->rows()->collectionView()->viewport(), Qt::LeftButton, {},
                          rowCentre(recipe));
        settle();
        EXPECT_TRUE(test::waitFor([&] { return showsRecipe(recipe); })) << "the recipe did not open";
        if (RegularViewController* regular = root()->regularController())
            showSidebar(regular);
    };
    const QSize windows[] = {{1016, 508}, {narrow, 700}};
    for (const QSize size : windows) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        resize(size.width(), size.height());
        for (const RecipeShape& shape : before) {
            SCOPED_TRACE(shape.name);
            open(recipeOfShape(shape));
            open(portrait);
            pantry::ColumnStackView* column = recipeScreen()->column1();
            ASSERT_EQ(recipeScreen()->layout(), pantry::RecipeViewController_Viewer::Layout::col1);
            const QList<pantry::ImagesViewBase::ImageView*>& pictures =
                recipeScreen()->imagesView()->container()->imageViews;
            ASSERT_FALSE(pictures.isEmpty());
            // Where the picture's lower edge is in what the column shows, once the screen settled.
            int edge = 0;
            const int middle = column->viewport()->height() / 2;
            EXPECT_TRUE(test::waitFor([&] {
                settle();
                edge = pictures.first()->mapTo(column->viewport(), QPoint(0, pictures.first()->height())).y();
                return std::abs(edge - middle) <= 2;
            })) << "the picture ends at " << edge << " of " << column->viewport()->height();
        }
        if (RegularViewController* regular = root()->regularController()) {
            EXPECT_TRUE(regular->splitView()->isSidebarVisible());
        }
    }
}

// The sizes and a drag through many sizes, from a wide window to a narrow one and back,
// with a recipe of a few lines and one picture open all along.
TEST_F(RecipeLayoutFlow, aRecipeStaysOpenAndSettlesWhileTheWindowIsDraggedThroughManySizes)
{
    const auto recipe = recipeOfShape(shapes[2]);
    resize(wide, 800);
    openRecipe(recipe);
    const QSize sizes[] = {{420, 790}, {420, 795}, {420, 800}, {1120, 1250}, {1500, 900}, {1231, 900}};
    for (const QSize size : sizes)
        resizeShowing(recipe, size.width(), size.height());
    for (int step = 0; step < 24; ++step) {
        const int width = 1500 - step * 47;
        resizeShowing(recipe, width, 600 + (step * 137) % 700);
    }
    for (int step = 0; step < 12; ++step)
        resizeShowing(recipe, 400 + step * 83, 1250 - step * 41);
}

} // namespace

// What a shown section of a column takes at its width.
int neededHeight(const QWidget* section)
{
    if (section->hasHeightForWidth())
        return section->heightForWidth(section->width());
    // A spacing of a fixed height tells no height of its own.
    const int hint = section->sizeHint().height();
    return hint >= 0 ? hint : section->minimumHeight();
}

// The shown parts of a column, top to bottom, with the height each takes beyond what it needs
// and the room between it and the part before: the spare height of a tall window belongs under
// the last one.
QStringList stretchedOrApart(const pantry::ColumnStackView* column)
{
    QStringList found;
    const QWidget* before = nullptr;
    for (const QWidget* part : column->stackView()->arrangedSubviews()) {
        if (!part->isVisible() || qobject_cast<const pantry::StackHelperView*>(part))
            continue;
        const QString name = part->metaObject()->className();
        if (before && part->y() != before->geometry().bottom() + 1)
            found << QStringLiteral("%1 px above %2").arg(part->y() - before->geometry().bottom() - 1).arg(name);
        if (const int extra = part->height() - neededHeight(part); extra != 0)
            found << QStringLiteral("%1 px more than %2 needs").arg(extra).arg(name);
        before = part;
    }
    return found;
}

// A short recipe in a tall window, in one, two and three columns: its sections lie one under the
// next from each column's top, none taller than it needs, and the picture is followed at once by
// the ingredients in two columns.
TEST_F(RecipeLayoutFlow, aShortRecipesSectionsLieTogetherFromTheTopOfEachColumn)
{
    const auto recipe = recipeOfShape(shapes[0]);
    resize(wide, 1000);
    openRecipe(recipe);
    std::set<pantry::ViewerGeometry::Layout> seen;
    for (const int width : {narrow, wide, 1500, 2000}) {
        SCOPED_TRACE(width);
        resizeShowing(recipe, width, 1400);
        seen.insert(recipeScreen()->layout());
        for (pantry::ColumnStackView* column : shownColumns()) {
            const QStringList found = stretchedOrApart(column);
            EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral(", ")).toStdString();
        }
        if (recipeScreen()->layout() == pantry::ViewerGeometry::Layout::col2) {
            const QWidget* images = recipeScreen()->imagesViewStack();
            EXPECT_EQ(recipeScreen()->ingredientsViewStack()->y(), images->geometry().bottom() + 1)
                << "between the picture and the ingredients";
        }
    }
    EXPECT_EQ(seen.size(), 3u) << "one, two and three columns";
}

// Lists dragged out of the sidebar: the whole list as one collection file under its name.
#include "app/shell/SourceViewController.h"
#include "app/store/RecipeObject.h"
#include "tests/app/filescreens/screens/ScreensFixture.h"

#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

using namespace nimo;
using namespace nimo::test;

namespace {

// Asks the sidebar for drag data directly, without simulating mouse events, then reads the
// resulting file back to count its recipes.
class SidebarDragTest : public ScreensFixture {
protected:
    // The drop asks for the file and waits for the export, as a file manager's drop does; the
    // stores' queues run meanwhile.
    QList<QUrl> droppedFiles(QMimeData& data)
    {
        // The test thread is blocked inside urls() until the export ends, so this timer settles
        // the queues every 5 ms from within that wait. It is local, so it stops when the function
        // returns and the captured fixture is not used afterwards.
        QTimer queues;
        QObject::connect(&queues, &QTimer::timeout, [this] { settle(); });
        queues.start(5);
        return data.urls();
    }
};

// Builds a sidebar item with just an id and a type, which is all these drags are given to go by.
Source::Item entry(const QString& id, Source::ItemType type = Source::ItemType::entry)
{
    Source::Item item;
    item.id = id;
    item.type = type;
    return item;
}

TEST_F(SidebarDragTest, aDraggedListIsOneFileOfItsRecipesNamedForTheList)
{
    // Three recipes, with number 1 not a favorite, so the favorites file must hold 2 entries and
    // the file of all recipes 3.
    makeLibrary(3, [](int i, RecipeObject& recipe, platform::Context&, const auto&) {
        recipe.setString(QStringLiteral("title"), QStringLiteral("Dish %1").arg(i));
        recipe.setFavorite(i != 1);
    });
    // The test owns the returned data, and keeps it alive while the exported file is examined.
    std::unique_ptr<QMimeData> data(SourceViewController::dragData(entry(QStringLiteral("recipes.favorites"))));
    ASSERT_TRUE(data);
    const QList<QUrl> urls = droppedFiles(*data);
    ASSERT_EQ(urls.size(), 1);
    const QString path = urls.first().toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Favorites.nimorecipes"));
    EXPECT_EQ(entryNames(path).size(), 2);

    std::unique_ptr<QMimeData> all(SourceViewController::dragData(entry(QStringLiteral("recipes.all"))));
    ASSERT_TRUE(all);
    const QList<QUrl> allFiles = droppedFiles(*all);
    ASSERT_EQ(allFiles.size(), 1);
    EXPECT_EQ(entryNames(allFiles.first().toLocalFile()).size(), 3);

    // Each of these must yield null, so no drag starts: two lists that are not offered as files,
    // an action item, and an id outside the recipe lists. The id is printed on failure to tell
    // which one was accepted.
    for (const Source::Item& refused :
         {entry(QStringLiteral("recipes.recent")), entry(QStringLiteral("recipes.uncategorized")),
          entry(QStringLiteral("recipes.new"), Source::ItemType::action), entry(QStringLiteral("browser-browser"))})
        EXPECT_EQ(SourceViewController::dragData(refused), nullptr) << refused.id.toStdString();
}

} // namespace

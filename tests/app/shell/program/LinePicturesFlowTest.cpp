// Recipes whose pictures are lines of pixels thousands long, as an imported file or a web page
// may bring, in the Recipes list of the whole program: each row shows its picture, and the list
// paints in moments, in the wide window and the narrow one. Before: each row scaled its picture
// whole to cover its thumbnail at every paint (a GIF of 4000 x 1 pixels became 360,000 x 90),
// and a library of three such recipes kept the window busy for seconds at every paint.
#include "framework/model/Settings.h"
#include "framework/ui/Image.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ThreadTime.h"

using namespace nimo;

namespace {

class LinePicturesFlow : public test::WholeProgram {
protected:
    void SetUp() override
    {
        pantry::Settings::shared().setSorting(1, QStringLiteral("recipes"));
        WholeProgram::SetUp();
        for (const int n : {4000, 30000}) {
            for (const QSize line : {QSize(n, 1), QSize(1, n)}) {
                const QString shape = QStringLiteral("%1 x %2").arg(line.width()).arg(line.height());
                add(QStringLiteral("A line of %1 GIF").arg(shape), test::gifOnScreen(line, {1, 1}));
                add(QStringLiteral("A line of %1 PNG").arg(shape), test::encodedPicture(line.width(), line.height()));
            }
        }
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
    }

    void TearDown() override
    {
        for (const auto& recipe : pictured)
            Store::shared().viewContext()->delete_(recipe);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        WholeProgram::TearDown();
    }

    void add(const QString& title, const QByteArray& picture)
    {
        auto context = Store::shared().viewContext();
        auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        context->assign(recipe, Store::shared().activePersistentStore());
        recipe->setString(QStringLiteral("title"), title);
        const auto image = pantry::Image::with(picture);
        ASSERT_TRUE(image) << title.toStdString();
        ASSERT_EQ(recipe->setImages({RecipeImageObject::make(*image, *context)}), std::nullopt);
        pictured.push_back(recipe);
    }

    static platform::SnapshotListView* listView() { return recipes().list()->rows()->collectionView(); }

    static QRect rowRect(const std::shared_ptr<RecipeObject>& recipe)
    {
        RecipeListController* list = recipes().list();
        for (const QString& uri : list->rows()->snapshot().itemIdentifiers())
            if (list->object(uri) == recipe)
                return listView()->visualRect(list->rows()->modelIndex(uri));
        return {};
    }

    // The pictures at least as wide as a thumbnail that the row draws.
    static QList<QRect> rowPictures(const std::shared_ptr<RecipeObject>& recipe)
    {
        const QRect row = rowRect(recipe);
        QList<QRect> pictures;
        for (const test::DrawnItem& item : test::drawnItems(listView()->viewport()))
            if (item.kind == test::DrawnItem::Kind::picture && item.rect.width() >= 80 &&
                row.contains(item.rect.center().toPoint()))
                pictures << item.rect.toAlignedRect();
        return pictures;
    }

    std::vector<std::shared_ptr<RecipeObject>> pictured;
};

TEST_F(LinePicturesFlow, eachRowShowsItsPictureAndTheListPaintsInMomentsInBothLayouts)
{
    // Far above the milliseconds a paint of the list takes; only a blow-up reaches them.
    constexpr qint64 timeCeilingMs = 1000;
    constexpr qint64 memoryCeiling = 64LL * 1024 * 1024;
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide window" : "narrow window");
        resize(width, 800);
        showList();
        for (const auto& recipe : pictured) {
            SCOPED_TRACE(recipe->title().value_or(QString()).toStdString());
            rowCentre(recipe);
            ASSERT_TRUE(test::waitFor([&] { return rowPictures(recipe).size() == 1; }));
            qint64 ms = 0;
            const qint64 growth = test::peakResidentGrowth(
                [&] { ms = test::threadMilliseconds([] { listView()->viewport()->repaint(); }); });
            EXPECT_LT(ms, timeCeilingMs);
            EXPECT_LE(growth, memoryCeiling) << growth / (1024 * 1024) << " MiB";
        }
    }
}

} // namespace

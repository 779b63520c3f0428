// Rows whose texts take two lines in the whole program: every line of a meal of the plan and
// of a feed's recipe lies inside its row, under the row's separator, in the wide and the narrow
// window, across a resize and after the program starts again where it was left.
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedsContent.h"
#include "app/planning/CalendarContent.h"
#include "app/planning/CalendarController.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "framework/model/DateTime.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "platform/calendar/EventStore.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/TempFolder.h"

using namespace nimo;

namespace {

const QString mealTitle = QStringLiteral("Slow-roasted tomato and white bean soup with a crust of garlic bread");
const QString feedRecipeTitle = QStringLiteral("Slow-roasted tomato and white bean soup with garlic bread");
const QString feedRecipeText = QStringLiteral("Sweet tomatoes roasted for an hour, then simmered with beans, "
                                              "thyme and stock until thick enough to stand a spoon in.");

class RowHeightsFlow : public test::WholeProgram {
protected:
    void SetUp() override
    {
        pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(
            platform::EventStore::make(calendars.file(QStringLiteral("Calendars")))));
        WholeProgram::SetUp();
    }

    void TearDown() override
    {
        WholeProgram::TearDown();
        pantry::Planning::replaceShared(nullptr);
    }

    // Ends the program and starts it again on the same stores and state, as the user does.
    void restart()
    {
        endProgram();
        startProgram();
        settle();
    }

    // Started again in the wide window where it was left, and again from the narrow one.
    void checkAfterRestarts(const std::function<void(const char*)>& check)
    {
        restart();
        check("after a restart");
        resize(narrow, 800);
        restart();
        check("after a restart in the narrow window");
    }

    // The lines of text drawn below the bottom of the row they start in.
    static QStringList textsBeyondTheirRows(platform::SnapshotListView* view)
    {
        QStringList faults;
        const auto rowAt = [view](QPoint at) { return view->visualRect(view->indexAt(at)); };
        for (const test::DrawnItem& item : test::drawnItems(view->viewport())) {
            if (item.kind != test::DrawnItem::Kind::text)
                continue;
            const QRect text = item.rect.toAlignedRect();
            const QRect row = rowAt(QPoint(text.left(), text.top() + 1));
            if (row.isValid() && text.bottom() > row.bottom() + 1)
                faults << QStringLiteral("\"%1\" ends at %2 below its row's end at %3")
                              .arg(item.text)
                              .arg(text.bottom())
                              .arg(row.bottom());
        }
        return faults;
    }

    static bool drawsText(platform::SnapshotListView* view, const QString& words)
    {
        for (const test::DrawnItem& item : test::drawnItems(view->viewport()))
            if (item.kind == test::DrawnItem::Kind::text && item.text.contains(words))
                return true;
        return false;
    }

    test::TempFolder calendars;
};

TEST_F(RowHeightsFlow, aMealWhoseTitleTakesTwoLinesShowsBothInEveryLayoutAndAfterARestart)
{
    ASSERT_TRUE(test::waitFor([] { return pantry::Planning::shared().granted(); }));
    const QDateTime tomorrow = pantry::Date::day(QDateTime::currentDateTime()).addDays(1).addSecs(3600 * 19);
    auto recipe = libraryRecipe(mealTitle);
    pantry::Planning::shared().create(*recipe, tomorrow);
    ASSERT_TRUE(test::waitFor([] { return !pantry::Planning::shared().events().isEmpty(); }));

    const auto plan = [] { return static_cast<CalendarContent&>(Content::calendar()).calendar(); };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(test::waitFor([&] { return plan() && plan()->isVisible() && plan()->isReady(); }));
        platform::SnapshotListView* view = plan()->collectionView();
        ASSERT_TRUE(test::waitFor([&] { return drawsText(view, QStringLiteral("Slow-roasted")); }));
        settle();
        const QStringList faults = textsBeyondTheirRows(view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
    };
    Content::setCurrent(Content::calendar());
    settle();
    // Each width breaks the title elsewhere, one of them just where a line ends.
    QWidget* column = Content::calendar().supplementaryViewController();
    for (int width = 300; width <= 420; width += 2) {
        column->setFixedWidth(width);
        settle();
        check(qPrintable(QStringLiteral("a list %1 wide").arg(width)));
    }
    column->setMinimumWidth(0);
    column->setMaximumWidth(QWIDGETSIZE_MAX);
    resize(narrow, 800);
    check("narrow");
    resize(wide, 800);
    check("wide again");
    checkAfterRestarts(check);
    Store::shared().viewContext()->delete_(recipe);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
}

TEST_F(RowHeightsFlow, aFeedRecipeWithTwoLinesOfTitleAndDescriptionShowsThemAllInEveryLayoutAndAfterARestart)
{
    auto feed = Store::shared().viewContext()->insert<FeedObject>(QStringLiteral("FeedObject"));
    feed->setString(QStringLiteral("id"), QStringLiteral("soups.example/feed"));
    feed->setString(QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/feed.xml"));
    feed->setString(QStringLiteral("title"), QStringLiteral("Weeknight Soups"));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    auto recipe = LocalStore::shared().viewContext()->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
    recipe->setString(QStringLiteral("id"), QStringLiteral("feed-tomato-soup"));
    recipe->setString(QStringLiteral("feedId"), QStringLiteral("soups.example/feed"));
    recipe->setString(QStringLiteral("externalId"), QStringLiteral("http://127.0.0.1:1/tomato-soup"));
    recipe->setString(QStringLiteral("title"), feedRecipeTitle);
    recipe->setString(QStringLiteral("text"), feedRecipeText);
    recipe->setString(QStringLiteral("ingredients"), QStringLiteral("1 kg tomatoes\n1 can of white beans"));
    recipe->setDate(QStringLiteral("date"), QDateTime::currentDateTime());
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());

    const auto list = [] { return static_cast<FeedsContent&>(Content::feeds()).list(); };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(test::waitFor([&] { return list() && list()->isVisible(); }));
        platform::SnapshotListView* view = list()->rows()->collectionView();
        ASSERT_TRUE(test::waitFor([&] { return drawsText(view, QStringLiteral("Weeknight Soups")); }));
        settle();
        const QStringList faults = textsBeyondTheirRows(view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
    };
    const auto showPictures = [](bool shown) {
        pantry::Settings::shared().setRecipeListThumbnail(shown ? pantry::Appearance::ThumbnailPosition::left
                                                                : pantry::Appearance::ThumbnailPosition::none);
        settle();
    };
    showPictures(false);
    Content::setCurrent(Content::feeds());
    settle();
    check("without pictures");
    // The pictures narrow the texts of the rows on screen: the title and the description wrap
    // once more.
    showPictures(true);
    check("with pictures switched on");
    resize(narrow, 800);
    check("narrow");
    showPictures(false);
    showPictures(true);
    check("narrow, with pictures switched off and on");
    resize(wide, 800);
    check("wide again");
    checkAfterRestarts(check);
    LocalStore::shared().viewContext()->delete_(recipe);
    EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
    Store::shared().viewContext()->delete_(feed);
    EXPECT_TRUE(Store::shared().saveViewContext().ok());
    pantry::Settings::shared().setRecipeListThumbnail(pantry::Appearance::ThumbnailPosition::left);
}

} // namespace

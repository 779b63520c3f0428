// The whole program in a right-to-left layout, wide and narrow: what it paints by hand mirrors
// as the frame does. A recipe row's texts stand apart, each symbol on the right of its text; the
// sidebar's symbols stand on the right of their labels and its chevrons point left; the edit's
// Cancel and Save lie inside their buttons. An English text cut short keeps its "…" at its end.
#include "framework/ui/Button.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"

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

    // Whether a symbol stands just right of the text, on its line.
    static bool symbolRightOf(const QList<DrawnItem>& pictures, const QRectF& text)
    {
        for (const DrawnItem& each : pictures)
            if (each.rect.left() >= text.right() - 2 && each.rect.left() <= text.right() + 16 &&
                each.rect.top() < text.bottom() && each.rect.bottom() > text.top())
                return true;
        return false;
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

// The wide window's width and the narrow one's.
INSTANTIATE_TEST_SUITE_P(Widths, RightToLeftFlow, ::testing::Values(1100, 420),
                         [](const auto& info) { return info.param > 700 ? "regular" : "compact"; });

} // namespace

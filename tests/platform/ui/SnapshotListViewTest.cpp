#include "platform/ui/SnapshotListView.h"

#include "tests/support/Wait.h"

#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr int estimate = 100;

// Rows of 100 points, but every tenth is 250: a painter that says so only when measured,
// and notes which rows it measured.
class TallTenths : public ListPainter {
public:
    void paintRow(QPainter*, const QRect&, quint64, const CellState&) override { }
    int rowHeight(quint64 id, int) override
    {
        measured.insert(id);
        return id % 10 == 0 ? 250 : estimate;
    }
    std::optional<int> estimatedRowHeight(quint64, int) override { return estimate; }
    QSet<quint64> measured;
};

} // namespace

TEST(SnapshotListView, aLongListMeasuresOnlyTheRowsOnScreenOrNearAndKeepsTheTopRowWhereItIs)
{
    SnapshotListView view;
    TallTenths painter;
    view.setPainter(&painter);
    std::vector<quint64> rows(20000);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = i + 1;
    view.rows()->apply(rows);
    view.resize(400, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.doItemsLayout();

    // A screen is six rows: the rows of three screens at most are measured, not the list.
    EXPECT_GT(painter.measured.size(), 5);
    EXPECT_LT(painter.measured.size(), 40);
    const auto heightOf = [&](quint64 id) { return view.visualRect(view.rows()->index(view.rows()->row(id))).height(); };
    EXPECT_EQ(heightOf(10), 250) << "a tall row near the screen is laid out at its height";
    EXPECT_EQ(heightOf(12), estimate);
    EXPECT_EQ(heightOf(100), estimate) << "a row far off keeps its estimate";
    EXPECT_FALSE(painter.measured.contains(100));

    // Far down the list the rows come to be measured as they are scrolled to, and the row at
    // the top stays at the top while the rows around it grow.
    view.scrollToId(15003);
    const QModelIndex top = view.indexAt(QPoint(0, 0));
    ASSERT_TRUE(top.isValid());
    const quint64 topId = view.rows()->id(top.row());
    const int topY = view.visualRect(top).top();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 1);
    EXPECT_TRUE(painter.measured.contains(15010));
    EXPECT_EQ(heightOf(15010), 250);
    EXPECT_EQ(view.rows()->id(view.indexAt(QPoint(0, 0)).row()), topId);
    EXPECT_NEAR(view.visualRect(view.rows()->index(view.rows()->row(topId))).top(), topY - 1, 1);
    EXPECT_LT(painter.measured.size(), 80);
}

TEST(SnapshotListView, aRowWhoseContentChangedIsMeasuredAgain)
{
    class Growing : public TallTenths {
    public:
        int rowHeight(quint64 id, int width) override { return id == 3 ? third : TallTenths::rowHeight(id, width); }
        int third = estimate;
    };
    SnapshotListView view;
    Growing painter;
    view.setPainter(&painter);
    view.rows()->apply({1, 2, 3, 4});
    view.resize(400, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto heightOf = [&](quint64 id) { return view.visualRect(view.rows()->index(view.rows()->row(id))).height(); };
    ASSERT_TRUE(nimo::test::waitFor([&] { return heightOf(3) == estimate; }));

    painter.third = 180;
    view.rows()->apply({1, 2, 3, 4}, {3});
    EXPECT_TRUE(nimo::test::waitFor([&] { return heightOf(3) == 180; }));
    EXPECT_EQ(view.visualRect(view.rows()->index(3)).top(), view.visualRect(view.rows()->index(2)).bottom() + 1);
}

namespace {

// Rows of wrapped text: the narrower the list, the taller a row; some rows tell an estimate
// and are measured only near the screen, others are measured whenever asked.
class Wrapping : public ListPainter {
public:
    explicit Wrapping(bool estimates) : estimates_(estimates) { }
    void paintRow(QPainter*, const QRect&, quint64, const CellState&) override { }
    int rowHeight(quint64 id, int width) override { return 40 + 20 * int((1000 + id * 37) / std::max(width, 1)); }
    std::optional<int> estimatedRowHeight(quint64, int) override
    {
        return estimates_ ? std::optional<int>(60) : std::nullopt;
    }

private:
    bool estimates_;
};

// The rows on screen that do not follow the row before them or are not as tall as they are at
// the list's width.
QStringList misplaced(SnapshotListView& view, Wrapping& painter)
{
    QStringList faults;
    const int width = view.viewport()->width();
    for (int row = 0; row + 1 < view.rows()->rowCount(); ++row) {
        const QRect here = view.visualRect(view.rows()->index(row));
        const QRect next = view.visualRect(view.rows()->index(row + 1));
        if (here.top() > view.viewport()->height())
            break;
        if (here.bottom() + 1 != next.top())
            faults << QStringLiteral("row %1 ends at %2, the next starts at %3")
                          .arg(row)
                          .arg(here.bottom())
                          .arg(next.top());
        const int height = painter.rowHeight(view.rows()->id(row), width);
        if (here.height() != height)
            faults << QStringLiteral("row %1 is %2 high, not %3").arg(row).arg(here.height()).arg(height);
    }
    return faults;
}

} // namespace

// However many rows there are, the scroll bar that comes or goes as they are measured, and every
// width the list is given later, the rows lie one after another at their heights at the width
// the list shows them at.
TEST(SnapshotListView, rowsThatWrapFollowEveryWidthTheScrollBarIncluded)
{
    for (bool estimates : {true, false}) {
        for (int count : {4, 6, 8, 12, 30}) {
            SCOPED_TRACE(testing::Message() << (estimates ? "estimated" : "measured") << " rows: " << count);
            SnapshotListView view;
            Wrapping painter(estimates);
            view.setPainter(&painter);
            view.setKeepsRowHeights(!estimates);
            view.resize(400, 600);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            std::vector<quint64> rows;
            for (int i = 1; i <= count; ++i)
                rows.push_back(quint64(i));
            view.rows()->apply(rows);
            EXPECT_TRUE(nimo::test::waitFor([&] { return misplaced(view, painter).isEmpty(); }, 2000))
                << misplaced(view, painter).join(QStringLiteral("\n")).toStdString();
            for (int width : {300, 250, 380, 220}) {
                view.resize(width, 600);
                EXPECT_TRUE(nimo::test::waitFor([&] { return misplaced(view, painter).isEmpty(); }, 2000))
                    << width << " wide:\n"
                    << misplaced(view, painter).join(QStringLiteral("\n")).toStdString();
            }
        }
    }
}

namespace {

// Rows whose every third one takes another height once its words break elsewhere, as titles do
// when the hyphenation patterns of their language come in.
class Rebreaking : public ListPainter {
public:
    explicit Rebreaking(bool estimates) : estimates_(estimates) { }
    void paintRow(QPainter*, const QRect&, quint64, const CellState&) override { }
    int rowHeight(quint64 id, int) override { return id % 3 == 0 ? broken : 60; }
    std::optional<int> estimatedRowHeight(quint64, int) override
    {
        return estimates_ ? std::optional<int>(60) : std::nullopt;
    }
    int broken = 60;

private:
    bool estimates_;
};

} // namespace

// The rows measured again above the one the user looks at move it neither away nor out of
// view: the chosen row stays where it was on screen, or the top row where none is chosen on it.
TEST(SnapshotListView, rowsMeasuredAgainKeepTheChosenRowWhereItIs)
{
    for (bool estimates : {true, false}) {
        for (bool chosenOnScreen : {true, false}) {
            SCOPED_TRACE(testing::Message() << (estimates ? "estimated" : "measured")
                                            << (chosenOnScreen ? ", chosen row on screen" : ", chosen row off"));
            SnapshotListView view;
            Rebreaking painter(estimates);
            view.setPainter(&painter);
            std::vector<quint64> rows;
            for (quint64 id = 1; id <= 300; ++id)
                rows.push_back(id);
            view.rows()->apply(rows);
            view.resize(400, 600);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            const auto rectOf = [&](quint64 id) { return view.visualRect(view.rows()->index(view.rows()->row(id))); };
            view.selectId(chosenOnScreen ? 150 : 2);
            view.scrollToId(150);
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 250);
            ASSERT_TRUE(nimo::test::waitFor([&] { return view.viewport()->rect().contains(rectOf(150)); }));
            const quint64 kept = chosenOnScreen ? 150 : view.rows()->id(view.indexAt(QPoint(0, 0)).row());
            // Taller, then shorter again: the second time holds as the first.
            for (int height : {140, 60, 100}) {
                SCOPED_TRACE(height);
                const int top = rectOf(kept).top();
                painter.broken = height;
                view.forgetRowHeights();
                ASSERT_TRUE(nimo::test::waitFor([&] { return rectOf(147).height() == height; }));
                EXPECT_EQ(rectOf(kept).top(), top);
                EXPECT_EQ(view.selectedIds(), QList<quint64>{chosenOnScreen ? 150u : 2u});
            }
        }
    }
}

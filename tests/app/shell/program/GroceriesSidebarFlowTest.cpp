// The Groceries row of the wide window's sidebar offers, on a right-click, to delete every item
// (after asking) and to clear the ticked-off ones; the reminders stored change accordingly.
#include "framework/services/Shopping.h"
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class GroceriesSidebarFlow : public test::WholeProgram {
protected:
    // Groceries opened from the sidebar, with the items stored: a title and whether it is
    // ticked off.
    void openGroceriesWith(const QList<std::pair<QString, bool>>& items)
    {
        resize(wide, 800);
        const auto row = sidebarRow(QStringLiteral("Groceries"));
        ASSERT_TRUE(row.second.isValid()) << "no Groceries row in the sidebar";
        clickIndex(row.first, row.second);
        pantry::Shopping& shopping = pantry::Shopping::shared();
        ASSERT_TRUE(test::waitFor([&] { return shopping.calendar() != nullptr; }));
        // The reminders store outlives a test's program.
        shopping.deleteAll();
        ASSERT_TRUE(test::waitFor([&] { return shopping.reminders().isEmpty(); }));
        for (const auto& [title, done] : items) {
            auto item = shopping.store()->newReminder();
            item->calendar = shopping.calendar();
            item->title = title;
            item->completed = done;
            ASSERT_TRUE(shopping.store()->save(*item, true));
        }
        ASSERT_TRUE(test::waitFor([&] { return shopping.reminders().size() == items.size(); }));
    }

    bool chooseOnGroceriesRow(const QString& entry)
    {
        const auto row = sidebarRow(QStringLiteral("Groceries"));
        return choose([&] { rightClick(row.first->viewport(), row.first->visualRect(row.second).center()); }, entry);
    }

    static QStringList stored()
    {
        QStringList titles;
        for (const auto& item : pantry::Shopping::shared().reminders())
            titles << item->title.value_or(QString()) + (item->completed ? QStringLiteral(" ✓") : QString());
        return titles;
    }
};

TEST_F(GroceriesSidebarFlow, clearCompletedKeepsTheOpenItems)
{
    openGroceriesWith({{QStringLiteral("Milk"), false}, {QStringLiteral("Eggs"), true}, {QStringLiteral("Flour"), true}});
    ASSERT_TRUE(chooseOnGroceriesRow(QStringLiteral("Clear Completed")));
    EXPECT_TRUE(test::waitFor([] { return stored() == QStringList{QStringLiteral("Milk")}; }))
        << stored().join(u',').toStdString();
}

TEST_F(GroceriesSidebarFlow, deleteAllAsksFirstAndThenRemovesEveryItem)
{
    openGroceriesWith({{QStringLiteral("Milk"), false}, {QStringLiteral("Eggs"), true}});
    ASSERT_TRUE(chooseOnGroceriesRow(QStringLiteral("Delete All")));
    clickAnswer(QStringLiteral("Cancel"));
    settle();
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("Milk"), QStringLiteral("Eggs ✓")}));

    ASSERT_TRUE(chooseOnGroceriesRow(QStringLiteral("Delete All")));
    clickAnswer(QStringLiteral("Delete All"));
    EXPECT_TRUE(test::waitFor([] { return stored().isEmpty(); })) << stored().join(u',').toStdString();
}

} // namespace

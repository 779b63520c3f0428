// A category's menu in the sidebar sets its edit entries off from the list's.
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class SidebarRowActionsFlow : public test::WholeProgram { };

TEST_F(SidebarRowActionsFlow, aCategorysMenuSetsItsEditEntriesApart)
{
    resize(wide, 800);
    libraryCategory(QStringLiteral("Bakes"));
    const auto [view, index] = sidebarRow(QStringLiteral("Bakes"));
    ASSERT_TRUE(index.isValid());
    // The menu as it shows, read and closed.
    QStringList entries;
    ASSERT_TRUE(withMenu([&] { rightClick(view->viewport(), view->visualRect(index).center()); },
                         [&](QMenu* menu) {
                             for (QAction* each : menu->actions())
                                 entries << (each->isSeparator() ? QStringLiteral("|") : each->text());
                             menu->close();
                         }));
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("Share Recipes…"), QStringLiteral("Export Recipes…"), QStringLiteral("|"),
                           QStringLiteral("Edit Category…"), QStringLiteral("Delete Category…")}));
}

} // namespace

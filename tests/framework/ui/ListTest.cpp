#include "framework/ui/Appearance.h"
#include "framework/ui/ListViewController.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

void expectColor(const DynamicColor& actual, const DynamicColor& expected, const Traits& traits)
{
    EXPECT_EQ(actual.resolve(traits).rgba(), expected.resolve(traits).rgba());
}

class Recipes : public ListViewController<QString, QString> {
public:
    QStringList configured;
    QStringList deleted;
    QStringList activated;

    void configure(ListViewCell& cell, const IndexPath& path, const QString& item) override
    {
        ListViewController::configure(cell, path, item);
        configured.append(item);
        ListContentConfiguration content;
        content.text = item;
        cell.contentConfiguration = content;
    }
    QList<ContextualAction> trailingSwipeActions(const IndexPath&, const QString& item) override
    {
        ContextualAction remove(ContextualAction::Style::destructive, QStringLiteral("Delete"),
                                [this, item](ContextualAction&, std::function<void(bool)> done) {
                                    deleted.append(item);
                                    done(true);
                                });
        remove.symbol = QStringLiteral("trash");
        return {remove};
    }
    QList<ContextualAction> leadingSwipeActions(const IndexPath&, const QString&) override
    {
        ContextualAction pin(ContextualAction::Style::normal, QStringLiteral("Favorite"), {});
        return {pin.tinted()};
    }
    void didActivate(const IndexPath&, const QString& item) override { activated.append(item); }
    std::optional<int> estimatedCellHeight() const override { return 48; }

    void showItems(const QList<QString>& items, const QList<QString>& reloaded = {})
    {
        Snapshot<QString, QString> snapshot;
        snapshot.appendSections({QStringLiteral("main")});
        snapshot.appendItems(items);
        snapshot.reloadItems(reloaded);
        apply(snapshot, false);
    }
};

} // namespace

TEST(ListAppearance, RowBackgroundsByStateAndLayout)
{
    const DynamicColor idle = Color::background();
    const DynamicColor veilRegular = Color::dynamic(Color::black(0.05), Color::white(0.1));
    const DynamicColor veilCompact = Color::dynamic(Color::black(0.1), Color::white(0.1));
    const struct {
        CellState state;
        bool compact, pad;
        DynamicColor fill;
        bool ring;
    } cases[] = {
        {{}, false, false, idle, false},
        {{true, false, false, false}, false, false, Color::applicationTint(), false},
        {{false, true, false, false}, false, false, veilRegular, false},
        {{true, false, false, false}, true, false, veilCompact, false},
        {{false, true, false, false}, true, false, veilCompact, false},
        {{}, true, false, idle, false},
        // A tablet in the compact layout shows the regular look while editing.
        {{true, false, true, false}, true, true, Color::applicationTint(), false},
        {{true, false, false, false}, true, true, veilCompact, false},
        {{false, false, true, true}, false, true, idle, true},
        {{false, false, true, true}, false, false, idle, false},
    };
    for (const Traits traits : {Traits{}, Traits{true}}) {
        for (const auto& c : cases) {
            const BackgroundConfiguration background =
                ListAppearance::defaultBackgroundConfiguration(c.state, idle, c.compact, c.pad);
            expectColor(background.backgroundColor, c.fill, traits);
            EXPECT_EQ(background.strokeWidth > 0, c.ring);
            EXPECT_EQ(background.zPosition, c.ring ? 1 : 0);
        }
    }
}

TEST(ListAppearance, SelectedTextsTurnToTheTintTextsOnlyInTheRegularLook)
{
    const Traits light;
    const CellState selected{true, false, false, false};
    const ListContentConfiguration regular = ListAppearance::updated({}, selected, false, false);
    expectColor(regular.textColor, Color::selectedTintText(), light);
    expectColor(regular.secondaryTextColor, Color::secondarySelectedTintText(), light);
    const ListContentConfiguration compact = ListAppearance::updated({}, selected, true, false);
    expectColor(compact.textColor, Color::text(), light);
    expectColor(compact.secondaryTextColor, Color::tertiaryText(), light);
}

TEST(ContextualAction, StylesSetTheirColours)
{
    const Traits light;
    ContextualAction action(ContextualAction::Style::normal, "Pin", {});
    action.symbol = "star";
    action.tinted();
    expectColor(action.backgroundColor, Color::applicationTint(), light);
    expectColor(action.imageTint, Color::selectedTintText(), light);
    action.monochromeSource();
    EXPECT_EQ(action.backgroundColor.resolve(light), Color::rgb(230, 230, 230));
    EXPECT_EQ(action.backgroundColor.resolve(Traits{true}), Color::rgb(70, 70, 70));
    action.sheet();
    expectColor(action.backgroundColor, Color::sheetContextualAction(), light);
    EXPECT_EQ(action.symbolWeight, FontWeight::bold);
    EXPECT_FALSE(action.icon(light).isNull());
}

namespace {

// A cell that builds what its rows share in the set-up hook rather than its constructor.
class GroupCell : public ListViewCell {
public:
    static inline int setups = 0;
    void setupCell() override
    {
        ++setups;
        isGroupCell = true;
    }
};

class Groups : public ListViewController<QString, QString, GroupCell> {
public:
    QStringList groupRows;

    void configure(GroupCell& cell, const IndexPath& path, const QString& item) override
    {
        ListViewController::configure(cell, path, item);
        if (cell.isGroupCell)
            groupRows.append(item);
        ListContentConfiguration content;
        content.text = item;
        cell.contentConfiguration = content;
    }
};

} // namespace

TEST(ListViewController, CellsAreSetUpOnceWhenMadeAndPaintAsSetUp)
{
    GroupCell::setups = 0;
    Groups list;
    list.resize(400, 600);
    list.show();
    Snapshot<QString, QString> snapshot;
    snapshot.appendSections({QStringLiteral("main")});
    snapshot.appendItems({"Soup", "Salad", "Bread"});
    list.apply(snapshot, false);
    QApplication::processEvents();
    (void)list.collectionView()->viewport()->grab();
    // One cell paints every row of its kind, so it is set up once, before its first row.
    EXPECT_EQ(GroupCell::setups, 1);
    EXPECT_TRUE(list.groupRows.contains("Soup"));
    EXPECT_TRUE(list.groupRows.contains("Bread"));
}

TEST(ListViewController, SnapshotsChangeRowsInPlace)
{
    Recipes list;
    list.resize(400, 600);
    list.show();
    list.showItems({"Soup", "Salad", "Bread"});
    auto* view = list.collectionView();
    ASSERT_EQ(view->model()->rowCount(), 3);
    list.selectItem("Salad");
    ASSERT_EQ(list.selectedItems(), QList<QString>{"Salad"});

    QSignalSpy moved(view->model(), &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(view->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(view->model(), &QAbstractItemModel::dataChanged);
    list.showItems({"Bread", "Salad", "Pie"}, {"Salad"});
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(moved.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(view->model()->rowCount(), 3);
    // The selection followed its row.
    EXPECT_EQ(list.selectedItems(), QList<QString>{"Salad"});
    EXPECT_EQ(list.indexPath(QStringLiteral("Pie"))->item, 2);

    list.configured.clear();
    QApplication::processEvents();
    (void)view->viewport()->grab();
    EXPECT_TRUE(list.configured.contains("Pie"));
}

TEST(ListViewController, RowActionsFromKeysAndActivation)
{
    Recipes list;
    list.resize(400, 600);
    list.show();
    list.showItems({"Soup", "Salad"});
    auto* view = list.collectionView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(1, 0));
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(list.deleted, QStringList{"Salad"});
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(list.activated, QStringList{"Salad"});
    const auto actions = view->actions(view->rows()->id(0));
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0].title, "Favorite");
    EXPECT_FALSE(actions[0].destructive);
    EXPECT_TRUE(actions[1].destructive);
}

TEST(ListViewController, EditingSelectsSeveralRows)
{
    Recipes list;
    list.resize(400, 600);
    list.show();
    list.showItems({"Soup", "Salad", "Bread"});
    list.setEditing(true);
    auto* view = list.collectionView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 0)).center());
    EXPECT_EQ(list.selectedItems(), (QList<QString>{"Soup", "Bread"}));
    list.setEditing(false);
    EXPECT_TRUE(list.selectedItems().isEmpty());
}

#include "framework/ui/Controls.h"
#include "framework/ui/Button.h"
#include "framework/ui/FloatingToolbar.h"
#include "framework/ui/Localized.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/SearchController.h"
#include "framework/ui/SegmentedControl.h"
#include "framework/ui/TokenField.h"
#include "platform/ui/Animator.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace pantry;

TEST(Buttons, FullScreenButtonSizesByItsTitle)
{
    FullScreenButton button;
    button.setText("   ");
    EXPECT_EQ(button.sizeHint(), QSize(50, 50));
    button.setText("Close");
    const int label = QFontMetrics(button.font()).horizontalAdvance("Close");
    EXPECT_EQ(button.sizeHint(), QSize(50 + label + 6, 50));
    button.resize(button.sizeHint());
    EXPECT_EQ(button.effectRect(), QRect(9, 9, button.width() - 18, 32));
    EXPECT_EQ(button.titleX(), 38);
    // The symbol takes the title colour of the state.
    button.setEnabled(false);
    EXPECT_EQ(button.currentTitleColor().resolved().rgba(), Color::tertiaryText().resolved().rgba());
    auto* close = FullScreenButton::closeButton();
    EXPECT_EQ(close->imageName(), "xmark");
    EXPECT_EQ(close->preferredSymbolConfiguration(), FullScreenButton::smallHeavySymbolConfiguration());
    delete close;
}

TEST(Buttons, ProminentAndBarButtons)
{
    std::unique_ptr<ProminentButton> prominent(ProminentButton::default_());
    prominent->setTitle(QStringLiteral("done"));
    EXPECT_EQ(prominent->text(), " DONE  ");
    prominent->setTitle(std::nullopt);
    EXPECT_EQ(prominent->text(), QString());
    prominent->setBackgroundColor(Color::rgb(10, 20, 30, 0.3));
    EXPECT_NEAR(prominent->highlightedBackgroundColor().resolved().alphaF(), 0.6, 0.01);
    EXPECT_NEAR(prominent->normalBackgroundColor().resolved().alphaF(), 0.3, 0.01);
    std::unique_ptr<ProminentButton> large(ProminentButton::large());
    EXPECT_EQ(large->padding(), 9);

    std::unique_ptr<BarButton> plain(BarButton::default_());
    EXPECT_FALSE(plain->fillColor());
    std::unique_ptr<BarButton> save(BarButtonItem::make("save", BarButtonItem::ButtonType::save, {}));
    EXPECT_EQ(save->text(), "SAVE");
    EXPECT_EQ(save->height(), 44);
    EXPECT_EQ(save->fillColor()->rgba(), Color::applicationTint().resolved().rgba());
    save->setEnabled(false);
    EXPECT_NEAR(save->fillColor()->alphaF(), 0.25, 0.01);
    EXPECT_EQ(save->currentTitleColor().resolved().rgba(), Color::tertiaryText().resolved().rgba());
    std::unique_ptr<BarButton> cancel(BarButton::cancel());
    EXPECT_NEAR(cancel->fillColor()->alphaF(), 0.1, 0.01);
    EXPECT_EQ(cancel->preferredButtonFont().weight(), QFont::DemiBold);
}

TEST(Buttons, MenusAreBuiltAnewEachTimeTheyOpen)
{
    Button button;
    button.resize(40, 40);
    button.show();
    int built = 0;
    registerMenuHandler(&button, [&](Button*) {
        ++built;
        auto* menu = new QMenu;
        menu->addAction(QString::number(built));
        return menu;
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.menu());
    button.menu()->hide();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(button.menu()->actions().first()->text(), "2");
    button.menu()->hide();
}

TEST(Controls, PageDots)
{
    PageControl dots;
    dots.setNumberOfPages(3);
    EXPECT_EQ(dots.size(), QSize(60, 20));
    EXPECT_FALSE(dots.isHidden());
    dots.setCurrentPage(1);
    EXPECT_EQ(dots.dotRect(1), QRectF(30 - 4.5, 10 - 4.5, 9, 9));
    EXPECT_EQ(dots.dotRect(0), QRectF(10 - 3.5, 10 - 3.5, 7, 7));
    EXPECT_EQ(dots.dotAlpha(1), 1.0);
    EXPECT_EQ(dots.dotAlpha(2), 0.85);
    // The same count keeps the selection; a new one clears it until the page is set.
    dots.setNumberOfPages(3);
    EXPECT_EQ(dots.dotAlpha(1), 1.0);
    dots.setNumberOfPages(4);
    EXPECT_EQ(dots.dotAlpha(1), 0.85);
    dots.setCurrentPage(9);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dots.dotAlpha(i), 0.85);
    dots.setNumberOfPages(1);
    EXPECT_TRUE(dots.isHidden());
}

TEST(Controls, PopupWrapsAtTheWindowWidth)
{
    const QString text = QString("word ").repeated(200);
    EXPECT_LE(Popup::preferredSize(text, 1000).width(), 400);
    EXPECT_GT(Popup::preferredSize(text, 1000).width(), 300);
    EXPECT_LE(Popup::preferredSize(text, 320).width(), 280);
    QLabel outside;
    EXPECT_EQ(Popup::show(nullptr, &outside, "Hello"), nullptr);
}

TEST(Controls, TextFieldTellsItsDelegate)
{
    struct Delegate : TextFieldDelegate {
        int changes = 0;
        void textFieldDidChange(QLineEdit*) override { ++changes; }
    } delegate;
    TextField field;
    field.delegate = &delegate;
    field.show();
    QTest::keyClicks(&field, "ab");
    EXPECT_EQ(delegate.changes, 2);
}

TEST(SegmentedControl, SeparatorsAroundTheSelectionHide)
{
    const struct {
        int separators, selected;
        QList<bool> visible;
    } cases[] = {{3, 0, {false, true, true}},
                 {3, 1, {false, false, true}},
                 {3, 2, {true, false, false}},
                 {2, 2, {true, false}},
                 {3, -1, {true, true, true}}};
    for (const auto& c : cases)
        EXPECT_EQ(FullScreenSegmentedControl::separatorVisibility(c.separators, c.selected), c.visible);
}

TEST(SegmentedControl, UpdateSelectsTheFirstSegmentOnce)
{
    struct Delegate : FullScreenSegmentedControlDelegate {
        int changes = 0, adds = 0;
        void segmentedControlDidChangeSelection(FullScreenSegmentedControl*) override { ++changes; }
        void segmentedControlButtonActionTriggered(FullScreenSegmentedControl*) override { ++adds; }
    } delegate;
    FullScreenSegmentedControl control(true);
    control.delegate = &delegate;
    control.resize(400, 36);
    control.show();
    control.update(QStringList{});
    EXPECT_EQ(control.selectedIndex(), -1);
    control.update({"Soup", "Salad", "Bread"});
    EXPECT_EQ(control.buttons().size(), 3);
    EXPECT_EQ(control.separators().size(), 3);
    EXPECT_EQ(control.selectedIndex(), 0);
    EXPECT_EQ(delegate.changes, 1);
    QTest::mouseClick(control.buttons()[2], Qt::LeftButton);
    EXPECT_EQ(control.selectedIndex(), 2);
    EXPECT_EQ(delegate.changes, 2);
    QTest::mouseClick(control.buttons()[2], Qt::LeftButton);
    EXPECT_EQ(delegate.changes, 2);
    QTest::mouseClick(control.addButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.adds, 1);
    // Fewer segments than the selected index: the index stays, nothing is marked.
    control.update({"Soup"});
    EXPECT_EQ(control.selectedIndex(), 2);
    EXPECT_FALSE(control.buttons()[0]->isChecked());
    FullScreenSegmentedControl plain(false);
    plain.update({"A", "B", "C"});
    EXPECT_EQ(plain.separators().size(), 2);
}

TEST(TokenField, CommasCommitEntries)
{
    const struct {
        const char* text;
        QStringList tokens;
        std::optional<QString> remaining;
    } cases[] = {
        {"salad, soup", {"salad"}, QString(" soup")},
        {"a,,", {"a"}, std::nullopt},
        {" , ", {}, std::nullopt},
        {"bread", {}, QString("bread")},
        {"x, y ,", {"x", "y"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const TokenField::Commit commit = TokenField::commit(QString::fromUtf8(c.text));
        EXPECT_EQ(commit.tokens, c.tokens) << c.text;
        EXPECT_EQ(commit.remaining, c.remaining) << c.text;
    }
}

TEST(TokenField, TypingCompletionsAndValues)
{
    struct Delegate : TokenFieldDelegate {
        QStringList asked;
        QStringList completionsForSubstring(TokenField*, const QString& substring) override
        {
            asked.append(substring);
            return substring.startsWith("so") ? QStringList{"Soup", "Sorbet"} : QStringList{};
        }
    } delegate;
    TokenField field;
    field.delegate = &delegate;
    field.show();
    QApplication::setActiveWindow(&field);
    field.lineEdit()->setFocus();
    QTest::keyClicks(field.lineEdit(), "salad, so");
    EXPECT_EQ(field.tokens(), QStringList{"salad"});
    // Typed a key at a time, the lone space after the comma commits nothing and goes.
    EXPECT_EQ(field.text(), "so");
    EXPECT_EQ(delegate.asked.last(), "so");
    EXPECT_EQ(field.shownCompletions(), (QStringList{"Soup", "Sorbet"}));
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(field.tokens(), (QStringList{"salad", "Soup"}));
    EXPECT_TRUE(field.shownCompletions().isEmpty());
    QTest::keyClicks(field.lineEdit(), "Bread");
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(field.values(), (QStringList{"Bread", "salad", "Soup"}));

    field.lineEdit()->clearFocus();
    field.setValues({"b", " ", "a", "A"});
    EXPECT_EQ(field.tokens(), (QStringList{"b", "a", "A"}));
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(field.values(), (QStringList{"a", "b"}));
}

// Only typing and chosen completions change the field: the editing keys, which take text out
// or select it as much as put it in, do nothing, and the clipboard stays as it was.
TEST(TokenField, EditingActionsAreRefused)
{
    TokenField field;
    field.show();
    QApplication::setActiveWindow(&field);
    field.lineEdit()->setFocus();
    QTest::keyClicks(field.lineEdit(), "salad, Bread");
    QApplication::clipboard()->setText("on the clipboard");
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } actions[] = {
        {"select all", Qt::Key_A, Qt::ControlModifier},
        {"copy", Qt::Key_C, Qt::ControlModifier},
        {"copy", Qt::Key_Insert, Qt::ControlModifier},
        {"cut", Qt::Key_X, Qt::ControlModifier},
        {"cut", Qt::Key_Delete, Qt::ShiftModifier},
        {"paste", Qt::Key_V, Qt::ControlModifier},
        {"paste", Qt::Key_Insert, Qt::ShiftModifier},
        {"undo", Qt::Key_Z, Qt::ControlModifier},
        {"redo", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const auto& action : actions) {
        // The typed word selected by the keyboard, as a user marks it before copying.
        field.lineEdit()->end(false);
        QTest::keyClick(field.lineEdit(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(field.lineEdit(), action.key, action.modifiers);
        EXPECT_EQ(field.text(), "Bread") << action.name;
        EXPECT_EQ(field.lineEdit()->selectedText(), "d") << action.name;
        EXPECT_EQ(field.tokens(), QStringList{"salad"}) << action.name;
        EXPECT_EQ(QApplication::clipboard()->text(), "on the clipboard") << action.name;
    }
    // Typing goes on as before.
    QTest::keyClick(field.lineEdit(), Qt::Key_End);
    QTest::keyClicks(field.lineEdit(), "s,");
    EXPECT_EQ(field.tokens(), (QStringList{"salad", "Breads"}));
}

TEST(FloatingToolbar, LooksFollowEditing)
{
    QWidget host;
    host.resize(500, 300);
    auto* toolbar = new FloatingToolbar(&host);
    toolbar->compactButton()->setText("3 Recipes");
    toolbar->setExtendedViews({FloatingToolbar::StackButton::with(FontWeight::semibold, new QAction("Delete", toolbar)),
                               new FloatingToolbar::Separator, new FloatingToolbar::Padding(1),
                               FloatingToolbar::StackButton::with(FontWeight::regular, new QAction("Share", toolbar))});
    host.show();
    EXPECT_EQ(toolbar->viewMode(), FloatingToolbar::ViewMode::compact);
    EXPECT_NEAR(toolbar->cornerRadius(), toolbar->height() / 2.0, 1);
    platform::Animator::setAnimationsEnabled(false);
    toolbar->setEditing(true);
    EXPECT_EQ(toolbar->viewMode(), FloatingToolbar::ViewMode::expanded);
    EXPECT_FALSE(toolbar->compactButton()->isEnabled());
    EXPECT_TRUE(toolbar->stack()->isVisible());
    EXPECT_NEAR(toolbar->cornerRadius(), 0.33 * toolbar->stack()->height(), 0.5);
    toolbar->setEditing(false);
    EXPECT_TRUE(toolbar->compactButton()->isEnabled());
    platform::Animator::setAnimationsEnabled(true);
    EXPECT_EQ(FloatingToolbar::Padding(1).sizeHint().width(), qRound(FloatingToolbar::P() * 0.5));
}

TEST(MessageViews, TextsAndLines)
{
    EXPECT_EQ(MessageView::composedText(QString("   "), QString("Nothing here")), "Nothing here");
    EXPECT_EQ(MessageView::composedText(QString("Empty"), QString()), "Empty\n");
    EXPECT_EQ(MessageView::composedText(QString("Empty"), std::nullopt), "Empty");
    MessageView message;
    EXPECT_TRUE(message.testAttribute(Qt::WA_TransparentForMouseEvents));
    message.setImageName(QString("book"));
    EXPECT_FALSE(message.imageView()->isHidden());

    WarningView warning;
    EXPECT_EQ(warning.actionButton()->text(), "  ");
    int fired = 0;
    warning.action = [&] { ++fired; };
    warning.setButton(QString("Settings"));
    EXPECT_EQ(warning.actionButton()->text(), " Settings ");
    warning.show();
    QTest::mouseClick(warning.actionButton(), Qt::LeftButton);
    EXPECT_EQ(fired, 1);

    LineView golden(LineView::Orientation::horizontal);
    golden.golden = true;
    const QRectF filled = golden.lineRect(QRectF(0, 0, 200, 1));
    EXPECT_NEAR(filled.left(), 38.2, 1e-9);
    EXPECT_NEAR(filled.right(), 161.8, 1e-9);
    LineView inset(LineView::Orientation::horizontal);
    inset.inset = 16;
    EXPECT_EQ(inset.lineRect(QRectF(0, 0, 200, 1)), QRectF(16, 0, 168, 1));
    LineView vertical(LineView::Orientation::vertical);
    EXPECT_EQ(vertical.sizeHint().width(), 1);
    EXPECT_EQ(vertical.sizeHint().height(), -1);
}

TEST(SearchController, PlaceholderReachesTheBarWhenever)
{
    SearchController search;
    search.setPlaceholderText("Find recipes");
    auto* bar = search.searchBar();
    EXPECT_EQ(bar->placeholderText(), "Find recipes");
    EXPECT_EQ(search.searchBar(), bar);
    SearchController plain;
    EXPECT_EQ(plain.searchBar()->placeholderText(), localized::text(".Search"));
}

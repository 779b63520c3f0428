// A drag to the right over a stack of cards, with the mouse or a finger: it takes the top page
// away only where nothing under the pointer uses the drag, and takes the press back from what
// it landed on.
#include "platform/ui/PointerPan.h"
#include "platform/ui/Animator.h"
#include "platform/ui/CardTransition.h"
#include "platform/ui/NavigationStack.h"
#include "tests/support/PointerDrags.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A page with something different under the pointer at each height.
struct TopPage {
    static constexpr int buttonY = 25, textY = 80, fieldY = 140, rowsY = 190, bareY = 280;

    TopPage()
    {
        button->setGeometry(20, buttonY - 15, 200, 30);
        text->setGeometry(20, textY - 12, 360, 50); // its first line at textY
        text->setReadOnly(true);
        text->setPlainText(QStringLiteral("Words to select with a drag across them"));
        field->setGeometry(20, fieldY - 15, 360, 30);
        rows->setGeometry(20, rowsY - 30, 360, 60);
        rows->addItems({QStringLiteral("Soup"), QStringLiteral("Bread"), QStringLiteral("Cake")});
        rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }

    QWidget* page = new QWidget;
    QPushButton* button = new QPushButton(QStringLiteral("Button"), page);
    QTextEdit* text = new QTextEdit(page);
    QLineEdit* field = new QLineEdit(QStringLiteral("A field of text"), page);
    QListWidget* rows = new QListWidget(page);
};

class PointerPanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Animator::setAnimationsEnabled(false);
        stack.resize(400, 320);
        stack.setBarHidden(true);
        stack.setCardTransition(12, 0.9);
        stack.push(new QLabel(QStringLiteral("Below")), false);
        stack.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    }
    void TearDown() override
    {
        delete top.page;
        Animator::setAnimationsEnabled(true);
    }

    void pushTop() { stack.push(top.page, false); }
    bool wentBack() const { return stack.topPage() != top.page; }
    bool cardShown() const { return stack.findChild<CardTransitionView*>() != nullptr; }

    NavigationStack stack;
    TopPage top;
};

TEST_F(PointerPanTest, onlyADragNothingElseUsesGoesBack)
{
    QSignalSpy clicked(top.button, &QPushButton::clicked);
    const auto textSelected = [&] { return !top.text->textCursor().selectedText().isEmpty(); };
    const auto fieldSelected = [&] { return !top.field->selectedText().isEmpty(); };
    const struct {
        const char* name;
        QPoint from, to;
        bool pans, back;
        // What the drag did instead, when it was no pan.
        std::function<bool()> used;
    } drags[] = {
        {"from a button", {40, TopPage::buttonY}, {330, TopPage::buttonY}, true, true, {}},
        {"a short way from a button", {40, TopPage::buttonY}, {150, TopPage::buttonY}, true, false, {}},
        {"on the bare page", {100, TopPage::bareY}, {390, TopPage::bareY}, true, true, {}},
        {"over text to select", {40, TopPage::textY}, {330, TopPage::textY}, false, false, textSelected},
        {"over a field", {40, TopPage::fieldY}, {330, TopPage::fieldY}, false, false, fieldSelected},
        {"over rows to sweep", {40, TopPage::rowsY}, {330, TopPage::rowsY}, false, false, {}},
        {"up the page", {200, TopPage::bareY}, {230, 100}, false, false, {}},
        {"to the left", {330, TopPage::bareY}, {40, TopPage::bareY}, false, false, {}},
    };
    for (const auto& each : drags) {
        SCOPED_TRACE(each.name);
        pushTop();
        ASSERT_FALSE(wentBack());
        bool midway = false;
        nimo::test::drag(&stack, {each.from, each.to, 6, 8}, [&] { midway = cardShown(); });
        EXPECT_EQ(midway, each.pans) << "the card follows only a pan";
        EXPECT_EQ(wentBack(), each.back);
        EXPECT_FALSE(cardShown());
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_FALSE(top.button->isDown()) << "the pan took the press back";
        if (each.used) {
            EXPECT_TRUE(each.used()) << "the drag did what it does there";
        }
    }

    // A click that trembles a little is still a click.
    nimo::test::drag(&stack, {{40, TopPage::buttonY}, {44, TopPage::buttonY + 2}, 2, 8});
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(wentBack());
}

// The button came up outside the program's sight: the pan springs back at the next motion.
TEST_F(PointerPanTest, aPanThatLostItsButtonSpringsBack)
{
    pushTop();
    QWidget* target = stack.childAt(100, TopPage::bareY);
    const auto at = [&](int x) { return target->mapFrom(&stack, QPoint(x, TopPage::bareY)); };
    QTest::mousePress(target, Qt::LeftButton, {}, at(100));
    for (int x = 140; x <= 380; x += 40)
        QTest::mouseMove(target, at(x), 5);
    ASSERT_TRUE(cardShown());
    QMouseEvent free(QEvent::MouseMove, at(390), target->mapToGlobal(at(390)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &free);
    EXPECT_FALSE(cardShown());
    EXPECT_FALSE(wentBack());
    QTest::mouseRelease(target, Qt::LeftButton, {}, at(390));
    EXPECT_FALSE(wentBack()) << "a late release is no pan";
}

TEST_F(PointerPanTest, whatDragsItselfIsFoundFromTheWidgetUnderThePointer)
{
    QLabel selectable(QStringLiteral("Copy me"), top.page);
    selectable.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QLabel plain(QStringLiteral("Title"), top.page);
    top.rows->setDragEnabled(true);
    top.rows->setSelectionMode(QAbstractItemView::SingleSelection);
    QListWidget still(top.page);
    still.setSelectionMode(QAbstractItemView::SingleSelection);
    const struct {
        const QWidget* widget;
        bool drags;
    } cases[] = {
        {top.text->viewport(), true},
        {top.rows->viewport(), true},
        {top.field, true},
        {&selectable, true},
        {top.rows->verticalScrollBar(), true},
        {&plain, false},
        {still.viewport(), false},
        {top.button, false},
        {top.page, false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(PointerPan::usesDrags(each.widget, top.page), each.drags) << each.widget->metaObject()->className();
}

TEST_F(PointerPanTest, aFingerDraggingAcrossGoesBack)
{
    pushTop();
    QPointingDevice* finger = QTest::createTouchDevice();
    QTest::touchEvent(&stack, finger).press(0, {200, TopPage::bareY});
    for (int x = 220; x <= 400; x += 20)
        QTest::touchEvent(&stack, finger).move(0, {x, TopPage::bareY});
    EXPECT_TRUE(cardShown());
    QTest::touchEvent(&stack, finger).release(0, {400, TopPage::bareY});
    QApplication::processEvents();
    EXPECT_TRUE(wentBack());
    EXPECT_FALSE(cardShown());
}

} // namespace

// Alerts open over a window the user sees, centred on it and on the screen, and as wide as
// their texts need, also when the fonts change after they have opened.
#include "platform/ui/AlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

namespace {

AlertSpec saveFailed()
{
    return {QStringLiteral("The change could not be saved."),
            QStringLiteral("The disk is full: there is no room left for the library's file."),
            {{QStringLiteral("OK"), AlertSpec::Role::cancel}}};
}

// A box on show other than the one given; the order of the top-level windows says nothing about
// which opened last.
QMessageBox* shownBox(const QMessageBox* besides = nullptr)
{
    for (QWidget* each : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(each); box && box != besides && box->isVisible())
            return box;
    return nullptr;
}

// How far the box's centre lies from the window's, in pixels.
int offCentre(const QWidget* box, const QWidget* window)
{
    return (box->geometry().center() - window->geometry().center()).manhattanLength();
}

// The labels of the box whose texts do not fit them.
QStringList cutTexts(QMessageBox* box)
{
    QStringList cut;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                            : label->width() >= label->sizeHint().width();
        if (!fits || !box->rect().contains(label->geometry()))
            cut << label->text();
    }
    return cut;
}

class AlertPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setGeometry(QRect(300, 200, 900, 600));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        while (QMessageBox* box = shownBox())
            box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget window;
};

// A sheet that closed as its save failed, and a screen never shown: the alert goes over the
// window the user sees, centred on it, on the screen.
TEST_F(AlertPresenterTest, anAlertOverAWindowNoLongerShownOpensCentredOverTheWindowUnderIt)
{
    auto* sheet = new QDialog(&window);
    auto* form = new QWidget(sheet);
    sheet->setGeometry(QRect(500, 300, 400, 200));
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->hide();
    QWidget neverShown;
    QApplication::setActiveWindow(&window);
    for (QWidget* over : {form, &neverShown}) {
        SCOPED_TRACE(over == form ? "a closed sheet" : "a screen never shown");
        int answer = -2;
        AlertPresenter::shared().present(saveFailed(), over, [&](int index) { answer = index; });
        QMessageBox* box = shownBox();
        ASSERT_TRUE(box);
        QApplication::processEvents();
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_LE(offCentre(box, &window), 2) << "at " << box->x() << "," << box->y();
        EXPECT_TRUE(window.screen()->availableGeometry().contains(box->geometry()));
        box->buttons().first()->click();
        EXPECT_EQ(answer, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The fonts grow after the alert has opened (as a desktop's come in on the first alert of a run):
// the alert grows with them, its texts whole, and stays centred over its window.
TEST_F(AlertPresenterTest, anAlertKeepsItsTextsWholeAndCentredWhenTheFontsGrowAfterItOpened)
{
    AlertPresenter::shared().present(saveFailed(), &window, {});
    QMessageBox* box = shownBox();
    ASSERT_TRUE(box);
    QApplication::processEvents();
    EXPECT_TRUE(cutTexts(box).isEmpty()) << cutTexts(box).join(u'|').toStdString();
    const QSize opened = box->size();
    QFont larger = box->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.6);
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setFont(larger);
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
    EXPECT_GT(box->width(), opened.width());
    EXPECT_TRUE(cutTexts(box).isEmpty()) << cutTexts(box).join(u'|').toStdString();
    EXPECT_LE(offCentre(box, &window), 2) << "at " << box->x() << "," << box->y();
}

// A title or message of one word wider than the screen, in each kind of alert: the word breaks,
// and the alert, its buttons and its texts stay whole on its screen.
TEST_F(AlertPresenterTest, aWordWiderThanTheScreenBreaksAndTheAlertStaysOnItsScreen)
{
    const QString word = QStringLiteral("Pfannkuchen").repeated(30);
    const AlertSpec alerts[] = {
        {word, {}, {{QStringLiteral("OK"), AlertSpec::Role::cancel}}},
        {QStringLiteral("Delete recipe?"),
         word,
         {{QStringLiteral("Delete"), AlertSpec::Role::destructive}, {QStringLiteral("Cancel"), AlertSpec::Role::cancel}},
         -1},
        {word,
         QStringLiteral("Changes to %1 will be lost.").arg(word),
         {{QStringLiteral("Save"), AlertSpec::Role::normal},
          {QStringLiteral("Don't Save"), AlertSpec::Role::normal},
          {QStringLiteral("Cancel"), AlertSpec::Role::cancel}},
         0},
    };
    const QRect screen = window.screen()->availableGeometry();
    for (const AlertSpec& alert : alerts) {
        SCOPED_TRACE(alert.buttons.size());
        AlertPresenter::shared().present(alert, &window, {});
        QMessageBox* box = shownBox();
        ASSERT_TRUE(box);
        QApplication::processEvents();
        EXPECT_TRUE(screen.contains(box->geometry())) << box->width() << " wide at " << box->x();
        for (QAbstractButton* button : box->buttons())
            EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint()), button->size())))
                << button->text().toStdString();
        EXPECT_TRUE(cutTexts(box).isEmpty()) << cutTexts(box).join(u'|').toStdString();
        box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A second alert opened over the window while a first is up, and closed: the keys go to the
// first again, which Escape answers.
TEST_F(AlertPresenterTest, theKeysGoBackToTheAlertStillUpWhenOneOverItCloses)
{
    const AlertSpec question{QStringLiteral("Delete recipe?"),
                             QStringLiteral("Soup"),
                             {{QStringLiteral("Delete"), AlertSpec::Role::destructive},
                              {QStringLiteral("Cancel"), AlertSpec::Role::cancel}},
                             -1};
    QApplication::setActiveWindow(&window);
    int first = -2;
    AlertPresenter::shared().present(question, &window, [&](int index) { first = index; });
    QMessageBox* box = shownBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    int second = -2;
    AlertPresenter::shared().present(saveFailed(), &window, [&](int index) { second = index; });
    QMessageBox* over = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (over = shownBox(box)) != nullptr; }));
    QApplication::setActiveWindow(over);
    ASSERT_TRUE(QTest::qWaitForWindowActive(over));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }))
        << "the keys do not go to the question still up";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(first, 1);
}

} // namespace

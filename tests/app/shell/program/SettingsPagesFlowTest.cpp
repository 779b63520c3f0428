// The settings pages as the program shows them, wide and narrow: a page left open rests, and a
// meal time typed digit by digit is the one kept.
#include "app/preferences/PreferencesController.h"
#include "app/shell/URLHandler.h"
#include "framework/model/Settings.h"
#include "platform/ui/Switch.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QTimeEdit>

using namespace nimo;
using test::waitFor;

namespace {

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QList<QWidget*>& watched)
    {
        for (QWidget* each : watched)
            each->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class SettingsPagesFlow : public test::WholeProgram, public ::testing::WithParamInterface<int> {
protected:
    // The settings sheet opened by the page's link, on that page once its rows are in.
    PrefsViewController* openPage(const QString& name, const QString& row)
    {
        URLHandler::shared().handle(QUrl(QStringLiteral("nimo://preferences/") + name));
        auto* sheet = shownWidget<PreferencesController>();
        EXPECT_TRUE(sheet) << name.toStdString();
        if (!sheet)
            return nullptr;
        auto* page = dynamic_cast<PrefsViewController*>(sheet->topViewController());
        EXPECT_TRUE(page && waitFor([&] { return page->control(row) != nullptr; })) << name.toStdString();
        settle();
        return page;
    }

    static QTimeEdit* picker(PrefsViewController* page, const QString& id)
    {
        return qobject_cast<QTimeEdit*>(page->control(id));
    }
};

TEST_P(SettingsPagesFlow, anOpenPageRestsUntilTheUserDoesSomething)
{
    resize(GetParam(), 700);
    const struct {
        const char* name;
        QString row;
    } pages[] = {{"general", pantry::Settings::dishviewTintIngredientsKey},
                 {"sync", pantry::Settings::iCloudSyncEnabledKey},
                 {"plan", QStringLiteral("displayInLists")}};
    for (const auto& shown : pages) {
        SCOPED_TRACE(shown.name);
        PrefsViewController* page = openPage(QString::fromLatin1(shown.name), shown.row);
        ASSERT_TRUE(page);
        QList<QWidget*> controls{page->collectionView()->viewport()};
        for (auto* each : page->findChildren<platform::Switch*>())
            controls << each;
        for (auto* each : page->findChildren<QTimeEdit*>())
            controls << each;
        PaintCounter counter(controls);
        // Once shown, a turn of the loop paints nothing, and the next ten neither.
        EXPECT_TRUE(waitFor(
            [&] {
                const int before = counter.paints;
                QApplication::processEvents();
                return counter.paints == before;
            },
            10000))
            << "the page paints itself again and again";
        const int rested = counter.paints;
        for (int turn = 0; turn < 10; ++turn)
            QApplication::processEvents();
        EXPECT_EQ(counter.paints, rested);
        closeOtherWindows();
    }
}

TEST_P(SettingsPagesFlow, aMealTimeTypedDigitByDigitIsShownAndStored)
{
    resize(GetParam(), 700);
    PrefsViewController* page = openPage(QStringLiteral("plan"), pantry::Settings::calendarBreakfastKey);
    ASSERT_TRUE(page);
    QTimeEdit* breakfast = picker(page, pantry::Settings::calendarBreakfastKey);
    ASSERT_TRUE(breakfast);
    // The picker reached with Tab, its hours chosen, and the time typed a key at a time.
    breakfast->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return breakfast->hasFocus(); }));
    for (const char key : {'0', '7', '3', '0'}) {
        QTest::keyClick(breakfast, key);
        settle();
    }
    EXPECT_EQ(breakfast->time(), QTime(7, 30));
    EXPECT_EQ(breakfast->text(), QStringLiteral("07:30"));
    const pantry::Date::Time stored = pantry::Settings::shared().calendarBreakfast();
    EXPECT_EQ(stored.hour, 7);
    EXPECT_EQ(stored.minute, 30);

    // Opened again, the page shows the time kept.
    closeOtherWindows();
    page = openPage(QStringLiteral("plan"), pantry::Settings::calendarBreakfastKey);
    ASSERT_TRUE(page);
    EXPECT_EQ(picker(page, pantry::Settings::calendarBreakfastKey)->time(), QTime(7, 30));
}

INSTANTIATE_TEST_SUITE_P(Layouts, SettingsPagesFlow, ::testing::Values(1100, 420),
                         [](const auto& info) { return info.param > 700 ? "wide" : "narrow"; });

} // namespace

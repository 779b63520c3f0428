// The keyboard comes back to the main window when Settings closes, whichever way it closes
// (Escape, Done, the window's own close): the window is active again, the field that had the
// keyboard before has it again, and the next keys typed reach it without a click.
#include "app/preferences/PreferencesController.h"
#include "app/shell/Localized.h"
#include "framework/ui/Button.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QLineEdit>

using namespace nimo;

namespace {

class FocusAfterSheetsTest : public test::WholeProgram {
protected:
    // The shown Settings, once up and holding the keyboard as a new window does.
    static PreferencesController* shownSettings()
    {
        PreferencesController* settings = nullptr;
        test::waitFor([&] {
            settings = shownWidget<PreferencesController>(0);
            return settings && QApplication::activeWindow() == settings->window();
        });
        return settings;
    }

    // Keys typed where the system sends them: to the widget with the keyboard, never to a window
    // chosen by the test.
    static void type(const QString& text)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << "nothing has the keyboard";
        QTest::keyClicks(focused, text);
        settle();
    }
};

TEST_F(FocusAfterSheetsTest, theMainWindowHasTheKeyboardBackWhenSettingsClose)
{
    enum class Close { escape, done, window };
    const struct {
        const char* name;
        Close close;
    } ways[] = {{"Escape", Close::escape}, {"Done", Close::done}, {"the window's close", Close::window}};
    const QString done = localized::text(QStringLiteral(".Done"));
    for (int width : {wide, narrow}) {
        resize(width, 700);
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(width == narrow ? "narrow, " : "wide, ") + way.name);
            showList();
            key(Qt::Key_F, Qt::ControlModifier);
            auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_TRUE(field && field->window() == window) << "Search did not give its field the keyboard";
            field->clear();
            type(QStringLiteral("lent"));

            key(Qt::Key_Comma, Qt::ControlModifier);
            PreferencesController* settings = shownSettings();
            ASSERT_TRUE(settings) << "Settings did not come up with the keyboard";
            QPointer<QWidget> sheet = settings->window();
            switch (way.close) {
            case Close::escape:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                break;
            case Close::done: {
                pantry::BarButton* button = nullptr;
                for (auto* each : settings->window()->findChildren<pantry::BarButton*>())
                    if (each->isVisible() && each->title() == done)
                        button = each;
                ASSERT_TRUE(button) << "no Done button";
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            }
            case Close::window:
                sheet->close();
                break;
            }
            ASSERT_TRUE(test::waitFor([&] { return !sheet || !sheet->isVisible(); })) << "Settings stayed open";
            settle();

            EXPECT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window; }))
                << "the main window is not active";
            EXPECT_EQ(QApplication::focusWidget(), field) << "the search field lost the keyboard";
            type(QStringLiteral("il"));
            EXPECT_EQ(field->text(), QStringLiteral("lentil")) << "the keys typed did not reach the search field";
            field->clear();
            key(Qt::Key_Escape);
        }
    }
}

} // namespace

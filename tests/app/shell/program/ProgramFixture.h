#pragma once

#include "app/Features.h"
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/shell/Program.h"
#include "platform/ui/Animator.h"
#include "tests/app/shell/program/OwnRuntimeFolder.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/ForgetWindowState.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace nimo::test {

// The program as the user starts it, every part installed, its window on screen; alerts are
// kept for the test to answer.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Animator::setAnimationsEnabled(false);
        alerts = &RecordingAlerts::install();
        forgetWindowState();
        Content::reset();
        installFeatures();
        program = std::make_unique<Program>();
        ASSERT_EQ(program->start({}), Program::Start::running);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window(), stepLimitMs));
    }

    void TearDown() override
    {
        program.reset();
        AppServices::shared() = AppServices();
        Content::reset();
        RecordingAlerts::uninstall();
    }

    // The window shown over the program's window, if any.
    QWidget* openSheet() const
    {
        for (QWidget* each : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(each) && each->isVisible() && each->parentWidget() == program->window())
                return each;
        return nullptr;
    }

    // The window shown over the program's window, once it is up.
    QWidget* shownSheet() const
    {
        waitFor([&] { return openSheet() != nullptr; });
        return openSheet();
    }

    // The pointer as the window system moves and clicks it: through the widget's window, so
    // that what the window makes of it (enter and leave, menus of the right button) follows.
    static QPoint inWindow(QWidget* widget, QPoint at) { return widget->mapTo(widget->window(), at); }
    static void moveTo(QWidget* widget, QPoint at) { QTest::mouseMove(widget->window()->windowHandle(), inWindow(widget, at)); }
    static void click(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(widget->window()->windowHandle(), button, {}, inWindow(widget, at));
    }

    OwnRuntimeFolder runtime;
    std::unique_ptr<Program> program;
    RecordingAlerts* alerts = nullptr;
};

} // namespace nimo::test

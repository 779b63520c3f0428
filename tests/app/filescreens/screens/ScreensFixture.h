/*
 * Brings up a real main window for each test and takes it down again, on top of the base fixture's
 * own setup. Animations are off and alerts are recorded, so a test can act, call settleScreens()
 * to let queued work and closed windows finish, and then look at top-level windows or the last
 * alert. Teardown undoes the process-wide state, since the services, content and alert recorder
 * would otherwise carry over into the next test.
 */
#pragma once

#include "app/filescreens/Install.h"
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/shell/RootViewController.h"
#include "framework/model/Recipe.h"
#include "platform/ui/Animator.h"
#include "tests/app/files/files/FilesFixture.h"
#include "tests/support/FakeStores.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/RecordingAlerts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>

namespace nimo::test {

// The app's window over fresh stores, with the file screens installed and alerts recorded.
class ScreensFixture : public FilesFixture {
protected:
    // The recorder and the file screens are put in place before the root window is built, and
    // events are processed after show() so that tests start with a window that is already shown.
    void SetUp() override
    {
        FilesFixture::SetUp();
        platform::Animator::setAnimationsEnabled(false);
        Content::reset();
        alerts = &RecordingAlerts::install();
        installFiles();
        root = new RootViewController;
        root->resize(1024, 700);
        root->show();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        // Windows a test left open are closed first; root is skipped because it is deleted
        // explicitly below.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != root)
                window->close();
        delete root;
        // Deletions requested with deleteLater() are flushed by hand, as processEvents() alone
        // does not deliver them here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        RecordingAlerts::uninstall();
        AppServices::shared() = AppServices();
        Content::reset();
        FilesFixture::TearDown();
    }

    // Runs the queues, then lets closed windows go.
    void settleScreens()
    {
        settle();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }

    // Gives an empty string when no alert has been shown, so a test can also check that nothing
    // was reported.
    QString lastAlertTitle() const { return alerts->shown.empty() ? QString() : alerts->shown.back().alertSpec.title; }

    // Returns the first match in Qt's list, or null if no visible window is a T. Hidden windows
    // are skipped, as a closed one may still exist until its deferred delete runs. The caller does
    // not own the result.
    template<class T> static T* visibleTopLevel()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<T*>(window); found && found->isVisible())
                return found;
        return nullptr;
    }

    // A recipe with every field.
    static std::shared_ptr<pantry::Recipe>
    soup(const std::optional<QString>& link = QStringLiteral("https://example.com/soup"))
    {
        auto store = std::make_shared<FakeStore>();
        store->idValue = QStringLiteral("soup");
        store->titleValue = QStringLiteral("Soup");
        store->textValue = QStringLiteral("Quick.");
        // Passing std::nullopt gives a recipe that has no link but keeps the other fields.
        store->linkValue = link;
        store->yieldValue = QStringLiteral("4");
        store->ingredientsValue = QStringLiteral("1 onion\n2 l water");
        store->instructionsValue = QStringLiteral("Chop.\nCook.");
        store->notesValue = QStringLiteral("Keeps well in the fridge.");
        store->nutritionValue = QStringLiteral("Energy 120 kcal");
        return std::make_shared<pantry::Recipe>(store, true);
    }

    RootViewController* root = nullptr;
    RecordingAlerts* alerts = nullptr;
};

} // namespace nimo::test

// With reminders access refused, opening Groceries in the wide window, where its open and its
// completed items are two lists that each ask, tells the user once.
#include "framework/services/Shopping.h"
#include "framework/ui/Application.h"
#include "platform/calendar/EventStore.h"
#include "platform/dispatch/Queue.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QMessageBox>

using namespace nimo;

namespace {

class GroceriesAccess : public test::WholeProgram {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        store()->setAuthorizationStatus(platform::EntityType::reminder,
                                        platform::EventStore::AuthorizationStatus::denied);
    }

    void TearDown() override
    {
        store()->setAuthorizationStatus(platform::EntityType::reminder,
                                        platform::EventStore::AuthorizationStatus::fullAccess);
        WholeProgram::TearDown();
    }

    static std::shared_ptr<platform::EventStore> store() { return pantry::Shopping::shared().store(); }

    static QList<QMessageBox*> accessAlerts()
    {
        QList<QMessageBox*> shown;
        for (QWidget* each : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(each);
                box && box->isVisible() && box->text() == QStringLiteral("Access to Reminders was denied."))
                shown << box;
        return shown;
    }

    // Every answer the store gave before this point has reached the screens that asked.
    static void answersDelivered()
    {
        bool through = false;
        store()->requestFullAccess(platform::EntityType::reminder,
                                   [&](bool) { platform::Queue::main().async([&] { through = true; }); });
        ASSERT_TRUE(test::waitFor([&] { return through; }));
        settle();
    }
};

TEST_F(GroceriesAccess, theRefusalIsToldOnce)
{
    resize(wide, 800);
    ASSERT_TRUE(pantry::Application::open(QUrl(QStringLiteral("nimo://groceries"))).ok());
    ASSERT_TRUE(test::waitFor([&] { return !accessAlerts().isEmpty(); })) << "the refusal is not told";
    answersDelivered();
    EXPECT_EQ(accessAlerts().size(), 1);
    for (QMessageBox* alert : accessAlerts())
        alert->reject();
    EXPECT_TRUE(test::waitFor([&] { return accessAlerts().isEmpty(); }));
}

} // namespace

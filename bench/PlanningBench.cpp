// The meal plan and the grocery list on screen: a year's plan of 1,000 meals shown, a meal
// dropped onto another day, and one of 500 grocery items ticked off.
#include "app/planning/CalendarController.h"
#include "app/planning/ShoppingListController.h"
#include "bench/BenchMain.h"
#include "framework/model/DateTime.h"
#include "framework/model/Settings.h"
#include "framework/services/AppLinks.h"
#include "framework/services/Planning.h"
#include "framework/services/Shopping.h"
#include "platform/calendar/EventStore.h"
#include "platform/defaults/Defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

namespace {

// A failed write is logged and the run goes on.
void planningBenchSaved(const platform::Result<void>& saved)
{
    if (!saved)
        qWarning() << "The benchmark's calendar could not be written:" << saved.error().message;
}

// Calendar files in a folder of their own with the services over them.
struct PlanningBenchData {
    // Declared first, so it is made before the members that keep files in it and removed after
    // they are gone.
    QTemporaryDir folder;
    platform::Defaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    std::shared_ptr<platform::EventStore> store;

    // Planning and Shopping share one event store, and each is put in place as the shared service
    // before it loads, because the loading goes through shared().
    PlanningBenchData()
    {
        pantry::Settings::replaceShared(std::make_unique<pantry::Settings>(defaults));
        store = platform::EventStore::make(folder.filePath(QStringLiteral("Calendars")));
        pantry::Planning::replaceShared(std::make_unique<pantry::Planning>(store));
        pantry::Shopping::replaceShared(std::make_unique<pantry::Shopping>(store));
        pantry::Planning::shared().loadCalendar(true);
        pantry::Shopping::shared().loadList(true);
    }
    // Runs before the members are destroyed, so the shared services are let go while the store,
    // the defaults and the folder still exist. Settings go last, the reverse of how they were set
    // up.
    ~PlanningBenchData()
    {
        pantry::Planning::replaceShared(nullptr);
        pantry::Shopping::replaceShared(nullptr);
        pantry::Settings::replaceShared(nullptr);
    }

    // 1,000 meals spread over the coming year, three a day at the usual times.
    void planYear()
    {
        const QDateTime today = pantry::Date::today();
        const int hours[] = {8, 12, 18};
        for (int i = 0; i < 1000; ++i) {
            auto event = store->newEvent();
            event->calendar = pantry::Planning::shared().calendar();
            event->title = QStringLiteral("Meal %1").arg(i);
            // Meal 30 falls on day 10 at 8:00, meal 31 on the same day at 12:00. Meal 999 is alone
            // on day 333.
            event->startDate = pantry::Date::with(today.addDays(i / 3), hours[i % 3], 0);
            event->endDate = event->startDate.addSecs(3600);
            event->url = QStringLiteral("nimo://calendar/x/recipe-%1").arg(i);
            // Passing false leaves the writing to the single commit after the loop, which spares a
            // thousand separate ones.
            planningBenchSaved(store->save(*event, false));
        }
        planningBenchSaved(store->commit());
        // The count must match exactly, which works because the folder starts out empty. The
        // benchmarks read their events from the service, so it has to have caught up with the
        // store first.
        waitUntil([] { return pantry::Planning::shared().events().size() == 1000; });
    }

    // Works like planYear, with reminders in the shopping calendar: one commit, then a wait until
    // the service lists all 500.
    void stockGroceries()
    {
        for (int i = 0; i < 500; ++i) {
            auto item = store->newReminder();
            item->calendar = pantry::Shopping::shared().calendar();
            item->title = QStringLiteral("Item %1").arg(i);
            item->notes = QStringLiteral("%1 g").arg(i);
            planningBenchSaved(store->save(*item, false));
        }
        planningBenchSaved(store->commit());
        waitUntil([] { return pantry::Shopping::shared().reminders().size() == 500; });
    }

    // Runs the event loop while it waits, so that queued updates can arrive and make the condition
    // true. After 60 seconds it returns even if the condition is still false, and the caller is
    // not told which happened.
    template<class Done> static void waitUntil(Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }
};

void PlanListShowsAYear(benchmark::State& state)
{
    PlanningBenchData data;
    data.planYear();
    // Taken once, outside the loop, so that reading the events from the service is not timed.
    const pantry::EventList events = pantry::Planning::shared().events();
    for (auto _ : state) {
        auto* list = new nimo::CalendarController;
        list->resize(500, 800);
        list->loadViewIfNeeded();
        list->applyEvents(events, false);
        list->scrollToToday();
        // Lays the items out at once instead of on a later pass of the event loop, and grab then
        // paints them without a window on screen. Both costs would otherwise fall outside the
        // measured time.
        list->collectionView()->doItemsLayout();
        list->grab();
        // Only building and showing the list counts; taking it down does not.
        state.PauseTiming();
        delete list;
        state.ResumeTiming();
    }
}
BENCHMARK(PlanListShowsAYear)->Unit(benchmark::kMillisecond)->Iterations(10);

void DropPlansOnAnotherDay(benchmark::State& state)
{
    PlanningBenchData data;
    data.planYear();
    auto* list = new nimo::CalendarController;
    list->resize(500, 800);
    list->loadViewIfNeeded();
    list->applyEvents(pantry::Planning::shared().events(), false);
    list->collectionView()->doItemsLayout();
    int day = 0;
    for (auto _ : state) {
        nimo::PlanEntry dragged;
        // The entry is looked up again each time, since the previous move changed its day. This
        // scan of the whole snapshot is part of the measured time.
        for (const auto& entry : list->snapshot().itemIdentifiers())
            if (entry->event && entry->event->title == u"Meal 30")
                dragged = entry;
        // The meal starts on day 10, goes to day 21 first and then alternates between days 20 and
        // 21, so every iteration is a real move.
        const auto destination = list->days().day(pantry::Date::today().addDays(20 + (++day % 2)));
        list->move(dragged->identifier, destination);
        list->collectionView()->doItemsLayout();
    }
    // The list must go before the data, whose destructor takes away the shared services.
    delete list;
}
BENCHMARK(DropPlansOnAnotherDay)->Unit(benchmark::kMillisecond)->Iterations(20);

void CheckOneOfFiveHundredGroceries(benchmark::State& state)
{
    PlanningBenchData data;
    data.stockGroceries();
    auto* list = new nimo::ShoppingListController(nimo::ShoppingListViewController::Mode::all);
    list->resize(420, 800);
    list->show();
    // The snapshot is read by index next, so the list has to be filled by then.
    PlanningBenchData::waitUntil([list] { return list->isReady(); });
    // An item from the middle of the list. The same one is toggled in every iteration.
    const auto item = list->snapshot().itemIdentifiers()[250];
    for (auto _ : state) {
        list->toggle(item);
        list->collectionView()->doItemsLayout();
    }
    delete list;
}
BENCHMARK(CheckOneOfFiveHundredGroceries)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // The controllers are widgets, so this needs a full QApplication.
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true});
}

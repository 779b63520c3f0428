// The meal plan and the grocery list as `make screens` draws them: the Plan and Groceries
// sections in the app's window, the plan with a meal open, the adding sheet of a recipe's
// ingredients and the note editor.
#include "screens/Gallery.h"

#include "app/planning/CalendarContent.h"
#include "app/planning/CalendarController.h"
#include "app/planning/CreateNotesController.h"
#include "app/planning/Install.h"
#include "app/planning/ShoppingListController.h"
#include "app/shell/Content.h"
#include "app/shell/RootViewController.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/model/DateTime.h"
#include "framework/services/AppLinks.h"
#include "framework/services/Planning.h"
#include "framework/services/Shopping.h"
#include "framework/ui/NavigationController.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"

#include <QPlainTextEdit>
#include <QPointer>

namespace {

// A failed save is logged and the filling goes on, so a picture may lack an entry while the others
// are still drawn.
void planningGallerySaved(const platform::Result<void>& saved)
{
    if (!saved)
        qCWarning(lcApp) << "The gallery's plan could not be written:" << saved.error().message;
}

void planningGalleryData()
{
    // Several screens call this in one process; without the flag each call would add the same
    // meals and groceries again.
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    // Both installs come before the first use of the planning and shopping services below.
    nimo::RecipePersistence::install();
    nimo::installPlanning();

    pantry::Planning& planning = pantry::Planning::shared();
    planning.loadCalendar(true);
    auto store = planning.store();
    // day counts from today: {2, 18, 30} is the day after tomorrow from 18:30 to 19:30, as each
    // meal lasts 3600 seconds. A null notes pointer leaves the event without notes.
    const struct {
        int day, hour, minute;
        const char* title;
        const char* recipeId;
        const char* notes;
    } meals[] = {{0, 8, 0, "Overnight Oats", "gallery-oats", nullptr},
                 {0, 18, 0, "Pumpkin Soup", "gallery-soup", "Make a double batch for Friday"},
                 {1, 12, 0, "Buy bread at the market", "note", nullptr},
                 {2, 18, 30, "Lentil Curry with Rice", "gallery-curry", nullptr}};
    for (const auto& meal : meals) {
        auto event = store->newEvent();
        event->calendar = planning.calendar();
        event->title = QString::fromUtf8(meal.title);
        if (meal.notes)
            event->notes = QString::fromUtf8(meal.notes);
        event->startDate = pantry::Date::with(pantry::Date::today().addDays(meal.day), meal.hour, meal.minute);
        event->endDate = event->startDate.addSecs(3600);
        planningGallerySaved(store->save(*event, true));
        // The link is built from the event once it has been saved, so a second save is needed to
        // store the link too.
        event->url = pantry::URL::url(QString::fromLatin1(meal.recipeId), *event)->toString();
        planningGallerySaved(store->save(*event, true));
    }

    pantry::Shopping& shopping = pantry::Shopping::shared();
    shopping.loadList(true);
    const struct {
        const char* title;
        const char* amount;
        bool done;
    } items[] = {{"Pumpkin", "1 kg", false},
                 {"Onions", "2", false},
                 {"Crème fraîche", "", false},
                 {"Vegetable stock", "500 ml", true},
                 {"Bread", "", true}};
    for (const auto& each : items) {
        auto item = store->newReminder();
        item->calendar = shopping.calendar();
        item->title = QString::fromUtf8(each.title);
        // Tests the first character: a text with no characters leaves the notes unset rather than
        // set to an empty string.
        if (*each.amount)
            item->notes = QString::fromUtf8(each.amount);
        item->completed = each.done;
        planningGallerySaved(store->save(*item, true));
    }
}

// The planned soup in the library: the store the program settles on may be another one than
// the store of the first picture.
void planningGalleryRecipe()
{
    // Runs for each window, unlike the data above, so it looks the recipe up and inserts it when
    // the current store lacks it. The id must match the one given to the soup in the meals table.
    if (nimo::RecipeObject::find(QStringLiteral("gallery-soup")))
        return;
    auto recipe = nimo::Store::shared().viewContext()->insert<nimo::RecipeObject>(QStringLiteral("RecipeObject"));
    recipe->setString(QStringLiteral("id"), QStringLiteral("gallery-soup"));
    recipe->setString(QStringLiteral("title"), QStringLiteral("Pumpkin Soup"));
    recipe->setString(QStringLiteral("text"), QStringLiteral("Roasted pumpkin, onions and stock, blended smooth."));
    recipe->setString(QStringLiteral("ingredients"), QStringLiteral("1 kg pumpkin\n2 onions\n500 ml stock"));
    recipe->setString(QStringLiteral("instructions"),
                      QStringLiteral("Roast the pumpkin.\nSoften the onions.\nSimmer with the stock and blend."));
    planningGallerySaved(nimo::Store::shared().saveViewContext());
}

// The section comes as a function, not as a reference, because it has to be called after the
// reset: a reference taken earlier would belong to the sections just discarded. Data and recipe
// are in place before the window is built.
QWidget* planningWindow(nimo::Content& (*section)())
{
    planningGalleryData();
    planningGalleryRecipe();
    // Fresh sections: no meal chosen in an earlier picture stays open.
    nimo::Content::reset();
    nimo::Content::setCurrent(section());
    return new nimo::RootViewController;
}

// The plan with its soup opened: beside the list in a wide window, over it in a narrow one.
QWidget* openMealWindow()
{
    QWidget* root = planningWindow(&nimo::Content::calendar);
    auto& plan = static_cast<nimo::CalendarContent&>(nimo::Content::calendar());
    // Loaded here so that the plan's calendar controller can be taken and given its handler.
    plan.loadIfNeeded();
    QPointer<nimo::CalendarController> list(plan.calendar());
    // The list may be gone by the time the handler runs, hence the QPointer. The soup is found by
    // its title, so a new title in the meals table has to be repeated here, or no meal opens.
    const auto open = [list] {
        if (!list)
            return;
        for (const auto& event : pantry::Planning::shared().events())
            if (event->title == u"Pumpkin Soup")
                list->select(event);
    };
    // Fresh sections make a fresh plan: the meal opens once its first fetch is on screen.
    list->readyHandler = open;
    return root;
}

// A constant at namespace scope, so it registers itself during static initialization; the work of
// building the window sits in the lambda.
const nimo::screens::Registration planScreen(QStringLiteral("planning-plan"),
                                             [](QSize) { return planningWindow(&nimo::Content::calendar); });
// Goes with the planning-meal registration: true once the plan has its calendar and a meal is
// selected there, which the handler set in openMealWindow brings about.
bool mealIsOpen(QWidget*)
{
    const auto& plan = static_cast<nimo::CalendarContent&>(nimo::Content::calendar());
    return plan.calendar() && plan.calendar()->selectedEvent();
}

const nimo::screens::Registration mealScreen(
    QStringLiteral("planning-meal"), [](QSize) { return openMealWindow(); }, 0, mealIsOpen);
const nimo::screens::Registration groceriesScreen(QStringLiteral("planning-groceries"),
                                                  [](QSize) { return planningWindow(&nimo::Content::shopping); });
// The sheet gets its rows from this text, one ingredient to a line, and not from the grocery list.
// The data is still filled first, as that call also installs planning.
const nimo::screens::Registration adding(QStringLiteral("planning-adding"), [](QSize) -> QWidget* {
    planningGalleryData();
    auto* sheet = new nimo::ShoppingListController(nimo::ShoppingListViewController::Mode::adding,
                                                   QStringLiteral("1 kg pumpkin\n2 onions\n500 ml vegetable stock\n"
                                                                  "200 ml crème fraîche\nsalt"));
    return sheet->wrapInNavigationController();
});
// The view is loaded before its text view is used, and the sample text then goes straight into the
// field.
const nimo::screens::Registration note(QStringLiteral("planning-note"), [](QSize) -> QWidget* {
    planningGalleryData();
    auto* editor = new nimo::CreateNotesController(pantry::Date::today(), QStringLiteral("Notes: Dinner"));
    editor->loadViewIfNeeded();
    editor->textView()->setPlainText(QStringLiteral("Pick up the pumpkin from the neighbours"));
    return editor;
});

} // namespace

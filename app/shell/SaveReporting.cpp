#include "app/shell/SaveReporting.h"

#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/ui/Alert.h"
#include "platform/objects/Context.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace nimo {

namespace {

// The objects whose delete the store has not stored yet, with how many deletes of each wait.
QHash<platform::ObjectID, int> waitingDeletes;

bool reported(const platform::Result<void>& saved, platform::Context& context, QWidget* presenter)
{
    if (!saved)
        context.rollback();
    return reportedIfFailed(saved, presenter);
}

// `ended` learns whether the change was stored.
void changeReporting(const platform::ObjectIDList& objects, Store::Change change, QWidget* presenter,
                     std::function<void(bool stored)> ended)
{
    QPointer<QWidget> shownBy(presenter);
    Store::shared().changeInBackground(
        objects, std::move(change), [shownBy, ended](const platform::Result<void>& saved) {
            const bool stored = reportedIfFailed(saved, shownBy ? shownBy.data() : RootViewController::shared());
            if (ended)
                ended(stored);
        });
}

} // namespace

bool reportedIfFailed(const platform::Result<void>& saved, QWidget* presenter)
{
    if (saved)
        return true;
    pantry::Alert::inform(presenter, localized::text(QStringLiteral("alert.saveFailed")), saved.error().message,
                          localized::text(QStringLiteral(".OK")));
    return false;
}

bool saveViewContextReporting(QWidget* presenter)
{
    Store& store = Store::shared();
    return reported(store.saveViewContext(), *store.viewContext(), presenter);
}

bool saveLocalViewContextReporting(QWidget* presenter)
{
    LocalStore& local = LocalStore::shared();
    return reported(local.saveViewContext(), *local.viewContext(), presenter);
}

void markReporting(const platform::ObjectIDList& recipes, Mark mark, bool on, QWidget* presenter)
{
    const auto setter = mark == Mark::favorite ? &RecipeObject::setFavorite : &RecipeObject::setWantToCook;
    changeReporting(recipes, RecipePersistence::marking(setter, on), presenter, {});
}

void deleteReporting(const platform::ObjectIDList& objects, QWidget* presenter, std::function<void()> done)
{
    for (const platform::ObjectID& object : objects)
        ++waitingDeletes[object];
    changeReporting(objects, RecipePersistence::deleting, presenter, [objects, done](bool stored) {
        for (const platform::ObjectID& object : objects)
            if (--waitingDeletes[object] <= 0)
                waitingDeletes.remove(object);
        if (stored && done)
            done();
    });
}

bool deleteWaits(const platform::ObjectID& object)
{
    return waitingDeletes.contains(object);
}

} // namespace nimo

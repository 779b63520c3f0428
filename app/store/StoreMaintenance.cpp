#include "app/store/Store.h"

#include "app/store/RecipeObject.h"
#include "platform/defaults/Defaults.h"
#include "platform/objects/Context.h"

#include <QUuid>

namespace nimo {

namespace {

const QString migrationKey = QStringLiteral("id-1.0");

} // namespace

void Store::migrateRecipeIds()
{
    auto& defaults = platform::Defaults::standard();
    if (defaults.value(migrationKey).toBool())
        return;
    auto result = viewContext()->fetch<RecipeObject>(RecipeObject::activeStoreFetchRequest());
    if (result.error || !activePersistentStore())
        return;
    // A recipe's id is what plans, links in recipe texts, cooking timers and files written
    // earlier name it by, in this process, in others running at the same time and on other
    // desktops: an id of any form is kept, and only a recipe without one (or with an empty
    // one), which nothing can name, is given one.
    bool changed = false;
    for (const auto& recipe : result.objects) {
        if (const auto id = recipe->id(); id && !id->isEmpty())
            continue;
        recipe->setString(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        changed = true;
    }
    // Nobody asked for this: a failure is logged, undone and tried again at the next start.
    if (changed && !saveViewContext()) {
        viewContext()->rollback();
        return;
    }
    defaults.set(migrationKey, true);
}

} // namespace nimo

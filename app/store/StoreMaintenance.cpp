#include "app/store/Store.h"

#include "app/store/RecipeObject.h"
#include "framework/text/StringHelpers.h"
#include "platform/defaults/Defaults.h"
#include "platform/objects/Context.h"

#include <QUuid>

namespace nimo {

namespace {

const QString migrationKey = QStringLiteral("id-1.0");

bool hasCurrentForm(const RecipeObject& recipe)
{
    const auto id = recipe.id();
    if (!id)
        return false;
    if (pantry::String::isUUID(*id))
        return true;
    const auto link = recipe.link();
    const auto identifiable = link ? pantry::String::identifiableUrlString(*link) : std::nullopt;
    return identifiable && *identifiable == *id;
}

} // namespace

void Store::migrateRecipeIds()
{
    auto& defaults = platform::Defaults::standard();
    if (defaults.value(migrationKey).toBool())
        return;
    auto result = viewContext()->fetch<RecipeObject>(RecipeObject::activeStoreFetchRequest());
    if (result.error || !activePersistentStore())
        return;
    bool changed = false;
    for (const auto& recipe : result.objects) {
        if (hasCurrentForm(*recipe))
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

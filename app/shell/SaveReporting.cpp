#include "app/shell/SaveReporting.h"

#include "app/shell/Localized.h"
#include "app/store/LocalStore.h"
#include "app/store/Store.h"
#include "framework/ui/Alert.h"
#include "platform/objects/Context.h"

#include <QWidget>

namespace nimo {

namespace {

bool reported(const platform::Result<void>& saved, platform::Context& context, QWidget* presenter)
{
    if (!saved)
        context.rollback();
    return reportedIfFailed(saved, presenter);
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

} // namespace nimo

#include "app/shell/SaveReporting.h"

#include "app/shell/Localized.h"
#include "app/store/Store.h"
#include "framework/ui/Alert.h"
#include "platform/objects/Context.h"

#include <QWidget>

namespace nimo {

bool saveViewContextReporting(QWidget* presenter)
{
    const auto error = Store::shared().saveViewContext();
    if (!error)
        return true;
    Store::shared().viewContext()->rollback();
    pantry::Alert::inform(presenter, localized::text(QStringLiteral("alert.saveFailed")), error->description(),
                          localized::text(QStringLiteral(".OK")));
    return false;
}

} // namespace nimo

/*
 * Defines the logging categories that the header declares and sets Qt's starting filter rules.
 */
#include "platform/log/Categories.h"

Q_LOGGING_CATEGORY(lcPlatform, "nimo.platform")
Q_LOGGING_CATEGORY(lcObjects, "nimo.objects")
Q_LOGGING_CATEGORY(lcCloud, "nimo.cloud")
Q_LOGGING_CATEGORY(lcCalendar, "nimo.calendar")
Q_LOGGING_CATEGORY(lcWeb, "nimo.web")
Q_LOGGING_CATEGORY(lcModel, "nimo.model")
Q_LOGGING_CATEGORY(lcText, "nimo.text")
Q_LOGGING_CATEGORY(lcIngredients, "nimo.ingredients")
Q_LOGGING_CATEGORY(lcExtraction, "nimo.extraction")
Q_LOGGING_CATEGORY(lcFeeds, "nimo.feeds")
Q_LOGGING_CATEGORY(lcServices, "nimo.services")
Q_LOGGING_CATEGORY(lcUi, "nimo.ui")
Q_LOGGING_CATEGORY(lcStore, "nimo.store")
Q_LOGGING_CATEGORY(lcApp, "nimo.app")
Q_LOGGING_CATEGORY(lcScanner, "nimo.scanner")

void platform::setDefaultLoggingRules()
{
    // Both rules go into one call, a line each, because setFilterRules replaces the rules an
    // earlier call had set.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false"));
}

#pragma once

#include <QLoggingCategory>

// One logging category per part of the program, so a user can turn on what they need with
// QT_LOGGING_RULES (for example "nimo.extraction.debug=true"). Every error that is dropped
// rather than handed to a caller is written once through one of these.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcObjects)
Q_DECLARE_LOGGING_CATEGORY(lcCloud)
Q_DECLARE_LOGGING_CATEGORY(lcCalendar)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcModel)
Q_DECLARE_LOGGING_CATEGORY(lcText)
Q_DECLARE_LOGGING_CATEGORY(lcIngredients)
Q_DECLARE_LOGGING_CATEGORY(lcExtraction)
Q_DECLARE_LOGGING_CATEGORY(lcFeeds)
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcScanner)

namespace platform {

// The programs' own default rules, set before the application object: standard error is for
// their warnings and errors, not for the web engine's dump of its set-up. QT_LOGGING_RULES
// still turns any category on.
void setDefaultLoggingRules();

} // namespace platform

#pragma once

#include "platform/result/Result.h"

class QWidget;

namespace nimo {

// Saves the synchronised store's view context after a quick change (a delete, a flag, a
// filed recipe). A save that fails is told to the user over the presenter and the view
// context drops the change, so that the screens show what the store holds. True when saved.
bool saveViewContextReporting(QWidget* presenter);
// The same for the local store's view context (feed recipes, browser history, staged files).
bool saveLocalViewContextReporting(QWidget* presenter);
// Tells the user of a save that failed and has already been undone. True when saved.
bool reportedIfFailed(const platform::Result<void>& saved, QWidget* presenter);

} // namespace nimo

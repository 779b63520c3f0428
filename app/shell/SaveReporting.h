#pragma once

#include "platform/objects/ObjectID.h"
#include "platform/result/Result.h"

#include <functional>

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

// Marks library recipes, or deletes saved objects of the synchronised store, on the store's
// background context, so that the window answers while the store's folder is slow (the window
// says that the save waits); the screens show the change once it is stored. A save that fails
// is told over the presenter (the window's root once the presenter is gone); `done` runs once
// the change is stored.
enum class Mark { favorite, wantToCook };
void markReporting(const platform::ObjectIDList& recipes, Mark mark, bool on, QWidget* presenter);
void deleteReporting(const platform::ObjectIDList& objects, QWidget* presenter, std::function<void()> done = {});
// Whether a delete of the object waits for the store: the object is not to be edited meanwhile,
// for a save would bring back what the user chose to delete.
bool deleteWaits(const platform::ObjectID& object);

} // namespace nimo

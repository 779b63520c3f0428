#pragma once

#include "platform/objects/ObjectID.h"
#include "platform/result/Result.h"

#include <functional>

namespace nimo {

// What the review of opened files does to the staging data, apart from its screen: copying
// the chosen rows into the library, and clearing the documents the review showed. Both act
// only on the documents they are given, so documents staged meanwhile by another import
// stay.
namespace DocumentReview {

struct Outcome {
    int chosen = 0;   // rows that were to be copied
    int imported = 0; // recipes saved into the library
    bool complete() const { return imported == chosen; }
};

// Copies the rows of the documents that are not in the library and are ticked. The rows
// that were saved leave the staging data; the others stay for another try. The completion
// runs on the main queue with what happened, or the reason nothing could be read.
void importSelected(const platform::ObjectIDList& documents, std::function<void(platform::Result<Outcome>)> completion);

// Deletes the documents with their rows from the local store and gives their room in the
// file back. Main queue.
platform::Result<void> clearStagedDocuments(const platform::ObjectIDList& documents);

} // namespace DocumentReview

} // namespace nimo

#pragma once

#include <memory>

namespace platform {
class Model;
}

namespace nimo {

// The two object models: the synchronised one ("Nimo": the recipe collection, feed
// subscriptions and bookmarks, mirrored to the cloud) and the local one ("Pantry": history,
// feed recipes and staged document recipes, never leaving the device). Each is made once
// and shared; objects of every entity are made as the class of the same name.
namespace StoreModel {

std::shared_ptr<const platform::Model> synchronised();
std::shared_ptr<const platform::Model> local();

} // namespace StoreModel

} // namespace nimo

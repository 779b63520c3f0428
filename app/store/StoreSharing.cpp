#include "app/store/Store.h"

#include "platform/objects/ManagedObject.h"

namespace nimo {

void Store::shareIfNeeded(const std::shared_ptr<platform::ManagedObject>& object)
{
    (void)object;
}

} // namespace nimo

#pragma once

#include "app/browser/EditValueSheet.h"

#include <memory>

namespace nimo {

class FeedObject;

// Renames a subscription: the field holds its title, the caption its address. Save is enabled
// once the text differs from the stored title.
class EditFeedController : public EditValueSheet {
    Q_OBJECT
public:
    EditFeedController(std::shared_ptr<FeedObject> existing, QWidget* parent = nullptr);

    std::function<void()> willSaveHandler;
    std::function<void()> didSaveHandler;

private:
    std::shared_ptr<FeedObject> existing_;
};

} // namespace nimo

#pragma once

#include "app/library/EditViewController.h"

#include <memory>

namespace nimo {

class FeedObject;

// Renames a subscription: the field holds its title, the hint its address. Save is enabled
// once the text differs from the stored title.
class EditFeedController : public EditViewController {
    Q_OBJECT
public:
    EditFeedController(std::shared_ptr<FeedObject> existing, QWidget* parent = nullptr);

    std::function<void()> willSaveHandler;
    std::function<void()> didSaveHandler;

protected:
    bool canSave() const override;
    void save() override;

private:
    std::shared_ptr<FeedObject> existing_;
};

} // namespace nimo

#pragma once

#include "app/library/EditViewController.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace nimo {

class RecipeObject;
class RecipeTag;

// Makes a category, renames one, or files a recipe under a new one. Titles are stored
// trimmed, never hold a comma, and two categories never share a title ignoring case.
class EditCategoryController : public EditViewController {
    Q_OBJECT
public:
    EditCategoryController(std::shared_ptr<RecipeTag> existing, std::shared_ptr<RecipeObject> recipe,
                           QWidget* parent = nullptr);

    // Whether the typed title names no other category (the edited one excluded).
    static bool isFreeTitle(const QString& typed, const QStringList& others);
    std::function<void()> willSaveHandler;
    std::function<void()> didSaveHandler;

protected:
    void textDidChange() override;
    bool canSave() const override;
    void save() override;

private:
    std::shared_ptr<RecipeTag> existing_;
    std::shared_ptr<RecipeObject> recipe_;
    QStringList others_;
};

} // namespace nimo

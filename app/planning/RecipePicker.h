#pragma once

#include "app/shell/CancelEditingGuard.h"
#include "framework/ui/ListViewController.h"

#include <functional>
#include <memory>

class QLineEdit;

namespace pantry {
class RecipeStore;
}

namespace nimo {

// A sheet listing the library's recipes by title, narrowed by a search field; choosing one
// hands it to the handler and closes the sheet.
class RecipePicker : public pantry::ListViewController<int, QString>, public RecipePickerScreen {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::shared_ptr<pantry::RecipeStore>& recipe)>;
    explicit RecipePicker(Handler handler, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    // The titles shown, in order.
    QStringList titles() const;
    void choose(const QString& objectKey);

    void configure(pantry::ListViewCell& cell, const pantry::IndexPath& path, const QString& item) override;
    void didActivate(const pantry::IndexPath& path, const QString& item) override;

protected:
    void viewDidLoad() override;

private:
    void reload();

    Handler handler_;
    QLineEdit* search_;
    QHash<QString, std::shared_ptr<pantry::RecipeStore>> recipes_;
};

} // namespace nimo

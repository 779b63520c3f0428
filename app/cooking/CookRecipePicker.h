#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

class QListWidget;

namespace nimo {

class CookingPages;
class RecipeObject;

// Picks another recipe to cook: the library's recipes that have steps and are not being
// cooked, those planned for the coming days first (in plan order), the others by title.
class CookRecipePicker : public QWidget {
    Q_OBJECT
public:
    CookRecipePicker(const CookingPages& pages, const QStringList& plannedIds, QWidget* parent = nullptr);

    // In the order listed.
    const std::vector<std::shared_ptr<RecipeObject>>& recipes() const { return recipes_; }
    QListWidget* list() const { return list_; }
    void pick(int row);
    QSize sizeHint() const override { return {420, 520}; }

signals:
    void picked(const std::shared_ptr<RecipeObject>& recipe);

private:
    std::vector<std::shared_ptr<RecipeObject>> recipes_;
    QListWidget* list_;
};

} // namespace nimo

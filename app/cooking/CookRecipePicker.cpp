#include "app/cooking/CookRecipePicker.h"

#include "app/cooking/CookingPages.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/ui/Button.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace nimo {

namespace {

std::vector<std::shared_ptr<RecipeObject>> cookableRecipes(const CookingPages& pages, const QStringList& plannedIds)
{
    platform::FetchRequest request = RecipeObject::activeStoreFetchRequest();
    request.sortDescriptors = {
        {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    auto fetched = Store::shared().viewContext()->fetch<RecipeObject>(request);
    if (fetched.error)
        qCWarning(lcApp) << "The recipes to cook could not be read:" << fetched.error->message;
    QStringList fetchedIds;
    std::vector<std::shared_ptr<RecipeObject>> recipes;
    for (const auto& recipe : fetched.objects) {
        fetchedIds << recipe->id().value_or(QString());
        if (recipe->instructions().value_or(QString()).trimmed().isEmpty() || pages.isCooking(recipe->id()))
            continue;
        recipes.push_back(recipe);
    }
    const RecipePickerOrder order(plannedIds, fetchedIds);
    if (!order.isEmpty())
        std::stable_sort(recipes.begin(), recipes.end(),
                         [&order](const auto& a, const auto& b) { return order(a->id(), b->id()); });
    return recipes;
}

} // namespace

CookRecipePicker::CookRecipePicker(const CookingPages& pages, const QStringList& plannedIds, QWidget* parent)
    : QWidget(parent), recipes_(cookableRecipes(pages, plannedIds)), list_(new QListWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(pantry::localized::text(QStringLiteral(".Choose")), this);
    title->setFont(pantry::Font::preferredFont(pantry::TextStyle::headline, pantry::FontWeight::semibold));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    list_->setFont(pantry::Font::preferredFont(pantry::TextStyle::body));
    for (const auto& recipe : recipes_)
        list_->addItem(recipe->title().value_or(QString()));
    layout->addWidget(list_, 1);
    auto* cancel = pantry::BarButtonItem::make(
        pantry::localized::text(QStringLiteral(".Cancel")), pantry::BarButtonItem::ButtonType::cancel,
        [this] { window()->close(); }, this);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { pick(list_->row(item)); });
}

void CookRecipePicker::pick(int row)
{
    if (row < 0 || row >= int(recipes_.size()))
        return;
    const auto recipe = recipes_[size_t(row)];
    emit picked(recipe);
    window()->close();
}

} // namespace nimo

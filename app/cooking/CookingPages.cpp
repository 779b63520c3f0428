/*
 * Keeps the open pages in order with at most one per recipe id, and sorts recipes for the picker
 * with the planned ones first.
 */
#include "app/cooking/CookingPages.h"

#include "framework/model/Recipe.h"

namespace nimo {

namespace {

QHash<QString, qsizetype> positions(const QStringList& ids)
{
    QHash<QString, qsizetype> found;
    for (qsizetype i = 0; i < ids.size(); ++i)
        found.insert(ids[i], std::min(found.value(ids[i], i), i));
    return found;
}

} // namespace

std::optional<qsizetype> CookingPages::selectedIndex() const
{
    // Finds nothing once the selected page has been removed, although selected_ still holds it.
    const qsizetype index = cookings_.indexOf(selected_);
    return index < 0 ? std::nullopt : std::optional<qsizetype>(index);
}

std::optional<qsizetype> CookingPages::indexOf(const std::optional<QString>& recipeId) const
{
    for (qsizetype i = 0; i < cookings_.size(); ++i) {
        // Two missing ids compare as equal, which is what gives recipes without an id a single
        // page between them.
        if (cookings_[i]->recipeId() == recipeId)
            return i;
    }
    return std::nullopt;
}

qsizetype CookingPages::cook(std::shared_ptr<pantry::Recipe> recipe, const QString& ingredients,
                             const QString& instructions)
{
    // A null recipe is looked up as one without an id. The id is read before the recipe is moved
    // into the page.
    const std::optional<QString> id = recipe ? recipe->id() : std::nullopt;
    if (const auto open = indexOf(id)) {
        selected_ = cookings_[*open];
        return *open;
    }
    selected_ = std::make_shared<CookPage>(std::move(recipe), ingredients, instructions);
    cookings_.append(selected_);
    return cookings_.size() - 1;
}

void CookingPages::select(qsizetype index)
{
    if (index >= 0 && index < cookings_.size())
        selected_ = cookings_[index];
}

void CookingPages::remove(const std::shared_ptr<CookPage>& page)
{
    cookings_.removeAll(page);
}

void CookingPages::removeAll()
{
    cookings_.clear();
}

QStringList CookingPages::segmentTitles() const
{
    QStringList titles;
    for (const auto& page : cookings_)
        titles << page->title();
    return titles;
}

RecipePickerOrder::RecipePickerOrder(const QStringList& plannedIds, const QStringList& fetchedIds)
    : planned_(positions(plannedIds)), fetched_(positions(fetchedIds))
{
}

bool RecipePickerOrder::operator()(const std::optional<QString>& a, const std::optional<QString>& b) const
{
    const auto plannedAt = [this](const std::optional<QString>& id) -> std::optional<qsizetype> {
        if (!id || !planned_.contains(*id))
            return std::nullopt;
        return planned_.value(*id);
    };
    const auto pa = plannedAt(a);
    const auto pb = plannedAt(b);
    if (pa && pb)
        return *pa < *pb;
    // Just one of the two is planned, and that one goes first.
    if (pa || pb)
        return pa.has_value();
    // Ids that are not listed count as place 0, so two of them are equal and neither goes before
    // the other.
    return fetched_.value(a.value_or(QString()), 0) < fetched_.value(b.value_or(QString()), 0);
}

} // namespace nimo

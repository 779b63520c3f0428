#include "app/library/EditCategoryController.h"

#include "app/shell/Localized.h"
#include "app/shell/SaveReporting.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "platform/objects/Context.h"

#include <QLineEdit>

namespace nimo {

namespace {

QString categoryKey(const QString& title)
{
    return title.toLower().trimmed();
}

} // namespace

EditCategoryController::EditCategoryController(std::shared_ptr<RecipeTag> existing,
                                               std::shared_ptr<RecipeObject> recipe, QWidget* parent)
    : EditViewController(existing ? existing->title().value_or(QString()) : QString(), QString(), parent),
      existing_(std::move(existing)),
      recipe_(std::move(recipe))
{
    setWindowTitle(
        localized::text(existing_ ? QStringLiteral("recipes.EditCategory") : QStringLiteral("recipes.NewCategory")));
    for (const auto& tag :
         Store::shared().viewContext()->fetch<RecipeTag>(RecipeTag::activeStoreFetchRequest()).objects)
        if (tag != existing_)
            others_.append(tag->title().value_or(QString()));
    validateSaveButton();
}

bool EditCategoryController::isFreeTitle(const QString& typed, const QStringList& others)
{
    const QString key = categoryKey(typed);
    return std::none_of(others.begin(), others.end(),
                        [&key](const QString& other) { return categoryKey(other) == key; });
}

void EditCategoryController::textDidChange()
{
    QLineEdit* field = textField();
    if (!field->text().contains(u','))
        return;
    const int cursor = field->cursorPosition() - int(field->text().left(field->cursorPosition()).count(u','));
    field->setText(QString(field->text()).remove(u','));
    field->setCursorPosition(cursor);
}

bool EditCategoryController::canSave() const
{
    return isFreeTitle(value(), others_);
}

void EditCategoryController::save()
{
    const QString title = value().trimmed();
    if (title.isEmpty())
        return;
    if (willSaveHandler)
        willSaveHandler();
    Store& store = Store::shared();
    if (recipe_) {
        recipe_->addTo(title);
        saveViewContextReporting(this);
    } else if (existing_) {
        existing_->setString(QStringLiteral("title"), title);
        saveViewContextReporting(this);
    } else {
        auto context = store.viewContext();
        auto tag = context->insert(QStringLiteral("RecipeTag"));
        context->assign(tag, store.activePersistentStore());
        tag->setString(QStringLiteral("title"), title);
        if (saveViewContextReporting(this))
            store.shareIfNeeded(tag);
    }
    if (didSaveHandler)
        didSaveHandler();
}

} // namespace nimo

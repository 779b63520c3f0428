#include "app/planning/RecipePicker.h"

#include "app/planning/Sheets.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/ui/Button.h"
#include "framework/ui/Localized.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace nimo {

RecipePicker::RecipePicker(Handler handler, QWidget* parent)
    : ListViewController(parent), handler_(std::move(handler)), search_(new QLineEdit(this))
{
    search_->setPlaceholderText(pantry::localized::text(QStringLiteral(".Search")));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { reload(); });
}

void RecipePicker::viewDidLoad()
{
    ListViewController::viewDidLoad();
    setWindowTitle(pantry::localized::text(QStringLiteral(".Recipes")));
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->insertWidget(0, search_);
    QPointer<RecipePicker> guard(this);
    navigationItem().leadingItems = {pantry::BarButtonItem::make(
        pantry::localized::Cancel(), pantry::BarButtonItem::ButtonType::cancel, [guard] { dismissSheet(guard); },
        this)};
    reload();
}

void RecipePicker::reload()
{
    platform::FetchRequest request = RecipeObject::activeStoreFetchRequest();
    request.sortDescriptors = {platform::SortDescriptor{
        QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    auto fetched = Store::shared().viewContext()->fetch<RecipeObject>(request);
    if (fetched.error)
        qCWarning(lcApp) << "The recipes to plan could not be read:" << fetched.error->message;
    const QString filter = search_->text().trimmed();
    recipes_.clear();
    QList<QString> keys;
    for (const auto& recipe : fetched.objects) {
        const QString title = recipe->title().value_or(QString());
        if (!filter.isEmpty() && !title.contains(filter, Qt::CaseInsensitive))
            continue;
        const QString key = recipe->objectID().uriRepresentation().toString();
        recipes_.insert(key, recipe);
        keys.append(key);
    }
    SnapshotType snapshot;
    snapshot.appendSections({0});
    snapshot.appendItems(keys);
    apply(snapshot, true, false);
}

QStringList RecipePicker::titles() const
{
    QStringList titles;
    for (const QString& key : snapshot().itemIdentifiers())
        titles.append(recipes_.value(key)->title().value_or(QString()));
    return titles;
}

void RecipePicker::configure(pantry::ListViewCell& cell, const pantry::IndexPath& path, const QString& item)
{
    ListViewController::configure(cell, path, item);
    pantry::ListContentConfiguration content;
    content.text = recipes_.value(item) ? recipes_.value(item)->title().value_or(QString()) : QString();
    cell.contentConfiguration = content;
}

void RecipePicker::didActivate(const pantry::IndexPath&, const QString& item)
{
    choose(item);
}

void RecipePicker::choose(const QString& objectKey)
{
    const auto recipe = recipes_.value(objectKey);
    if (!recipe)
        return;
    if (handler_)
        handler_(recipe);
    dismissSheet(this);
}

} // namespace nimo

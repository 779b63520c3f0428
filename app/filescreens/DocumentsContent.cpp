#include "app/filescreens/DocumentsContent.h"

#include "app/shell/Localized.h"
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "platform/log/Categories.h"
#include "platform/objects/Container.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/objects/PersistentStoreCoordinator.h"

namespace nimo {

namespace {

const QString kDocumentsSymbol = QStringLiteral("doc.on.doc");

} // namespace

DocumentsContent::DocumentsContent()
{
    setSelectedItem(entryMain());
    reload();
}

DocumentsContent::~DocumentsContent() = default;

DocumentsContent* DocumentsContent::shared()
{
    return qobject_cast<DocumentsContent*>(&Content::documents());
}

const Source::Item& DocumentsContent::entryMain() const
{
    if (!entryMain_) {
        Source::Item item;
        item.id = Content::Id::documents;
        item.title = QString();
        item.image = kDocumentsSymbol;
        item.content = const_cast<DocumentsContent*>(this);
        entryMain_ = item;
    }
    return *entryMain_;
}

std::optional<Source::Item> DocumentsContent::item(const std::optional<QString>& id) const
{
    if (id && id->startsWith(entryPrefix))
        for (const auto& document : documents())
            if (sourceItem(document).id == *id)
                return sourceItem(document);
    return entryMain();
}

std::optional<QString> DocumentsContent::title() const
{
    return selectedItem() ? selectedItem()->title : std::nullopt;
}

Source::Section DocumentsContent::makeSourceRegular() const
{
    Source::Section section;
    section.label = localized::text(QStringLiteral(".Documents"));
    section.image = kDocumentsSymbol;
    return section;
}

QString DocumentsContent::symbol(const std::optional<QString>& title)
{
    const QString trimmed = title.value_or(QString()).toLower().trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("doc.plaintext");
    // A whole character, also one outside the basic plane.
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length) + QStringLiteral(".circle");
}

Source::Item DocumentsContent::sourceItem(const std::shared_ptr<DocumentObject>& document) const
{
    Source::Item item;
    item.id = entryPrefix + document->objectID().uriRepresentation().toString();
    item.title = document->string(QStringLiteral("title")).value_or(QString());
    item.image = symbol(document->string(QStringLiteral("title")));
    item.content = const_cast<DocumentsContent*>(this);
    item.representedObject = document;
    return item;
}

std::vector<std::shared_ptr<DocumentObject>> DocumentsContent::documents() const
{
    std::vector<std::shared_ptr<DocumentObject>> found;
    if (!documents_)
        return found;
    for (const auto& object : documents_->fetchedObjects())
        if (auto document = std::dynamic_pointer_cast<DocumentObject>(object))
            found.push_back(document);
    return found;
}

std::unique_ptr<platform::FetchedResultsController> DocumentsContent::makeFetchedResultsController()
{
    auto request = DocumentObject::fetchRequest();
    request.sortDescriptors = {
        {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    auto controller = std::make_unique<platform::FetchedResultsController>(request, LocalStore::shared().viewContext());
    platform::FetchedResultsController::Delegate delegate;
    delegate.didChangeContent = [this] {
        if (observer_)
            observer_();
    };
    controller->setDelegate(std::move(delegate));
    if (const auto error = controller->performFetch())
        qCWarning(lcApp) << "The staged documents could not be read:" << error->description();
    return controller;
}

void DocumentsContent::reload()
{
    documents_ = makeFetchedResultsController();
    if (observer_)
        observer_();
    const auto selected = selectedItem();
    const auto document = selected ? std::dynamic_pointer_cast<DocumentObject>(selected->representedObject) : nullptr;
    if (!document)
        return;
    // The entry may hold an object of another context: look it up again by its address.
    auto view = LocalStore::shared().viewContext();
    const platform::ObjectID id =
        LocalStore::shared().persistentContainer().persistentStoreCoordinator()->managedObjectID(
            document->objectID().uriRepresentation());
    if (id.isNull())
        return;
    if (auto current = view->existingObject<DocumentObject>(id))
        setSelectedItem(sourceItem(current));
}

} // namespace nimo

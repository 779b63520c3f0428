#include "app/files/DocumentReview.h"

#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"

namespace nimo::DocumentReview {

using platform::Predicate;

namespace {

Predicate inDocuments(const platform::ObjectIDList& documents)
{
    Predicate any = Predicate::falsePredicate();
    for (const auto& document : documents)
        any = any || Predicate::equal(QStringLiteral("document"), QVariant::fromValue(document));
    return any;
}

} // namespace

void importSelected(const platform::ObjectIDList& documents, std::function<void(platform::Result<Outcome>)> completion)
{
    auto local = LocalStore::shared().backgroundContext();
    local->perform([local, documents, completion] {
        auto request = DocumentRecipeObject::fetchRequest();
        request.predicate = Predicate::equal(QStringLiteral("existing"), false) &&
                            Predicate::equal(QStringLiteral("importing"), true) && inDocuments(documents);
        request.sortDescriptors = {{QStringLiteral("date"), true}};
        // Only the rows' identities are handed on: the import reads each chunk's values itself.
        request.propertiesToFetch = QStringList{QStringLiteral("date")};
        auto rows = local->fetch<DocumentRecipeObject>(request);
        if (rows.error) {
            const QString reason = rows.error->description();
            qCWarning(lcApp) << "The chosen recipes could not be read:" << reason;
            platform::Queue::main().async([completion, reason] {
                completion(platform::Error{QStringLiteral("The chosen recipes could not be read: %1").arg(reason)});
            });
            return;
        }
        const int chosen = int(rows.objects.size());
        DocumentRecipeObject::importIntoLibrary(rows.objects, [completion, chosen](int imported) {
            completion(Outcome{chosen, imported});
        });
    });
}

platform::Result<void> clearStagedDocuments(const platform::ObjectIDList& documents)
{
    auto& local = LocalStore::shared();
    auto view = local.viewContext();
    for (const auto& id : documents) {
        if (auto document = view->existingObject(id))
            view->delete_(document);
    }
    if (auto saved = local.saveViewContext(); !saved) {
        view->rollback();
        return saved;
    }
    local.compact();
    return {};
}

} // namespace nimo::DocumentReview

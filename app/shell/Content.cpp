/*
 * Sections are created on first request and kept in one process-wide registry, together with the
 * section in front and the handler run when it changes. Both the current section and the item
 * selected in each section are written to the standard defaults as they change and read back on
 * first use. A change of either updates the state in memory before the "did change" notifications
 * go out, so listeners that read it back see the new value. The base class also supplies plain
 * placeholder screens and keeps a selected child row in step with the rows the section reports.
 */
#include "app/shell/Content.h"

#include "app/shell/RecipeScreen.h"
#include "app/shell/Sections.h"
#include "framework/ui/ViewController.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Categories.h"
#include "platform/notifications/NotificationCenter.h"

#include <QHash>
#include <QUrl>
#include <map>

namespace nimo {

namespace {

struct Registry {
    QHash<QString, Content::Factory> factories;
    // Owning pointers, deleted only by reset(); `current` points at one of them, or is null until
    // current() or setCurrent() fills it.
    std::map<QString, Content*> sections;
    Content* current = nullptr;
    bool restoring = true;
    std::function<void()> changeHandler;
};

// Sections live for the process and are never torn down; only tests drop them.
Registry& registry()
{
    static auto* registry = new Registry;
    return *registry;
}

// A failed store is only logged: the change still holds in memory for this run.
void write(const QString& key, const QString& value)
{
    if (!platform::Defaults::standard().set(key, value))
        qCWarning(lcApp) << "could not store" << key;
}

// For the identifier "sites" this gives "state.content.sites.item".
QString itemKey(const QString& identifier)
{
    return Content::currentKey + QLatin1Char('.') + identifier + QStringLiteral(".item");
}

} // namespace

Content::Content() = default;

Content::~Content()
{
    // A screen already deleted elsewhere has set its QPointer to null, so deleting it here does
    // nothing.
    delete supplementary_.data();
    delete secondary_.data();
    delete compact_.data();
}

void Content::registerSection(const QString& identifier, Factory factory)
{
    registry().factories.insert(identifier, std::move(factory));
}

Content& Content::sectionFor(const QString& identifier)
{
    Registry& r = registry();
    if (const auto found = r.sections.find(identifier); found != r.sections.end())
        return *found->second;
    const Factory factory = r.factories.value(identifier);
    Content* made = factory ? factory().release() : nullptr;
    if (!made)
        made = makeStandInSection(identifier).release();
    // Stored before the selection is restored, so an item() that looks up this same section finds
    // it instead of creating a second one. Restoring waits until here because item() is virtual
    // and would not reach the subclass from the base constructor.
    r.sections[identifier] = made;
    made->restoreSelection();
    return *made;
}

Content& Content::recipes()
{
    return sectionFor(Id::recipes);
}
Content& Content::feeds()
{
    return sectionFor(Id::feeds);
}
Content& Content::browser()
{
    return sectionFor(Id::browser);
}
Content& Content::calendar()
{
    return sectionFor(Id::calendar);
}
Content& Content::shopping()
{
    return sectionFor(Id::shopping);
}
Content& Content::documents()
{
    return sectionFor(Id::documents);
}

Content* Content::section(const QString& identifier)
{
    static const QStringList known = {Id::recipes, Id::feeds, Id::browser, Id::calendar, Id::shopping, Id::documents};
    return known.contains(identifier) ? &sectionFor(identifier) : nullptr;
}

void Content::reset()
{
    Registry& r = registry();
    // The map is emptied before the deletes, so a lookup made by a destructor cannot return a
    // section already deleted. Factories and the change handler stay.
    const auto sections = std::move(r.sections);
    r.sections.clear();
    r.current = nullptr;
    r.restoring = true;
    for (const auto& [identifier, section] : sections)
        delete section;
}

void Content::restoreSelection()
{
    const QVariant stored = platform::Defaults::standard().value(itemKey(identifier()));
    // Assigned directly, so restoring posts no notification and writes nothing back.
    selectedItem_ = item(stored.isValid() ? std::optional<QString>(stored.toString()) : std::nullopt);
}

Content& Content::current()
{
    Registry& r = registry();
    if (!r.current) {
        const QVariant stored = platform::Defaults::standard().value(currentKey);
        if (stored.isValid()) {
            for (Content* content : Source::contents())
                if (content->identifier() == stored.toString()) {
                    r.current = content;
                    break;
                }
        }
        // Reached when nothing is stored or the stored identifier matches no section.
        if (!r.current)
            r.current = &recipes();
    }
    return *r.current;
}

void Content::setCurrent(Content& content)
{
    Registry& r = registry();
    // Compared before the write below, after which the two would always match. With "sites"
    // stored, choosing feeds keeps the flag true and choosing browser clears it; once false it
    // stays so until reset().
    if (r.restoring) {
        const QVariant stored = platform::Defaults::standard().value(currentKey);
        r.restoring = stored.isValid() && stored.toString() == content.identifier();
    }
    write(currentKey, content.identifier());
    r.current = &content;
    if (r.changeHandler)
        r.changeHandler();
    platform::NotificationCenter::default_().post(didChangeNotification);
    platform::NotificationCenter::default_().post(selectionDidChangeNotification, classObject());
}

std::function<void()>& Content::changeHandler()
{
    return registry().changeHandler;
}

bool Content::isRestoring()
{
    return registry().restoring;
}

const void* Content::classObject()
{
    // Only the address matters: it tells a change of the current section from a change inside one,
    // which is posted with the section itself.
    static const char tag = 0;
    return &tag;
}

RecipeScreen* Content::currentRecipeController()
{
    Content& front = current();
    for (Content* owner : {&recipes(), &feeds(), &browser(), &calendar()})
        if (owner == &front)
            return front.recipeController();
    return nullptr;
}

std::optional<Source::Item> Content::item(const std::optional<QString>&) const
{
    return std::nullopt;
}

void Content::setSelectedItem(const Source::Item& item)
{
    if (selectedItem_ && selectedItem_->content && selectedItem_->content->searchable())
        selectedItem_->content->deactivateSearch();
    auto& center = platform::NotificationCenter::default_();
    const QVariantMap info{{QStringLiteral("item"), QVariant::fromValue(item)}};
    // Posted before the assignment, so listeners can still read the old item from selectedItem().
    center.post(selectedItemWillChangeNotification, this, info);
    const std::optional<Source::Item> previous = selectedItem_;
    selectedItem_ = item;
    // The same id still replaces the item, so a new title is kept, but nothing is stored or
    // announced as changed.
    if (previous && previous->id == item.id)
        return;
    write(itemKey(identifier()), item.id);
    center.post(selectedItemDidChangeNotification, this, info);
    center.post(selectionDidChangeNotification, this);
}

Source::Section Content::makeSourceRegular() const
{
    return {QStringLiteral("Missing Section"), QStringLiteral("questionmark.square"), {}, std::nullopt, {}};
}

const Source::Section& Content::sourceRegular()
{
    if (!sourceRegular_)
        sourceRegular_ = makeSourceRegular();
    return *sourceRegular_;
}

void Content::loadIfNeeded()
{
    if (loaded)
        return;
    loadControllers();
    // Set only after loadControllers() returns, so a call from inside it would start the loading
    // again.
    loaded = true;
}

namespace {
QWidget* keep(QPointer<QWidget>& slot)
{
    // Also true once a placeholder has been deleted elsewhere, so the caller gets a new one and
    // never a dangling pointer.
    if (!slot)
        slot = new pantry::ViewControllerBase;
    return slot;
}
} // namespace

QWidget* Content::supplementaryViewController()
{
    return keep(supplementary_);
}

QWidget* Content::secondaryViewController()
{
    return keep(secondary_);
}

QWidget* Content::compactViewController()
{
    return keep(compact_);
}

void Content::setChildrenObserver(const QObject* observer, std::function<void()> handler)
{
    childrenObserver_ = observer;
    childrenHandler_ = std::move(handler);
}

void Content::childrenDidChange()
{
    // The observer is held weakly: once it is destroyed the handler no longer runs. The handler
    // comes before the selection check, so the rows are refreshed before any selection
    // notification.
    if (childrenObserver_ && childrenHandler_)
        childrenHandler_();
    keepSelectedChildValid();
}

void Content::keepSelectedChildValid()
{
    // Only rows with a parent are checked; a fixed entry is not among childItems() and would
    // otherwise be taken for a removed row.
    if (!selectedItem_ || !selectedItem_->parent)
        return;
    for (const Source::Item& child : childItems()) {
        if (child.id != selectedItem_->id)
            continue;
        if (child.title != selectedItem_->title) {
            // The id is unchanged, so setSelectedItem() would return before announcing the new
            // title; the item is replaced and posted here instead.
            selectedItem_ = child;
            platform::NotificationCenter::default_().post(selectionDidChangeNotification, this);
        }
        return;
    }
    // The selected row is gone. Without a default item, as in the base class, the old selection
    // stays.
    if (const auto fallback = item(std::nullopt))
        setSelectedItem(*fallback);
}

void Content::openLink(const QUrl&)
{
}

} // namespace nimo

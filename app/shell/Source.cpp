/*
 * Builds the sidebar's data: a source with its sections in a fixed order, and the child rows that
 * stand for stored objects beneath an entry. childItems walks the objects and leaves each row to
 * the function it is given; categoryItem and feedItem fit that signature, and both fill their row
 * through childRow. Choosing an item only posts a notification, and a section's menu takes the
 * same path.
 */
#include "app/shell/Source.h"

#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/ManagedObject.h"
#include "platform/ui/Symbols.h"

#include <QHash>
#include <QMenu>

namespace nimo {

void Source::Item::perform() const
{
    // The item travels as a copy inside the variant, so a receiver does not depend on this one
    // staying alive.
    platform::NotificationCenter::default_().post(performNotification, content,
                                                  {{QStringLiteral("item"), QVariant::fromValue(*this)}});
}

QMenu* Source::Section::menu(bool actionsOnly, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    const auto addGroup = [menu](const QList<Item>& items, bool sheetTitles) {
        // Checked before the group is added, so a section without actions starts its menu with the
        // entries, not a line.
        if (!menu->actions().isEmpty())
            menu->addSeparator();
        for (const Item& item : items) {
            QAction* action = menu->addAction(platform::Symbols::icon(item.image.value_or(QString())),
                                              sheetTitles ? item.displaySheetTitle() : item.displayTitle());
            // Captured by copy, as the menu can outlive the section and its lists.
            QObject::connect(action, &QAction::triggered, menu, [item] { item.perform(); });
        }
    };
    addGroup(actions, false);
    if (!actionsOnly)
        addGroup(entries, true);
    return menu;
}

QList<Content*> Source::contents()
{
    return {&Content::recipes(), &Content::feeds(), &Content::browser(), &Content::calendar(), &Content::shopping()};
}

Source Source::regular()
{
    Source source;
    source.title = localized::text(QStringLiteral(".Recipes"));
    for (Content* content : contents())
        source.sections.append(content->sourceRegular());
    return source;
}

QList<Source::Item>
Source::childItems(const std::vector<std::shared_ptr<platform::ManagedObject>>& objects, const Item& parent,
                   const std::function<Item(const std::shared_ptr<platform::ManagedObject>&, const Item&)>& make)
{
    QList<Item> items;
    // An upper bound: null objects are skipped below.
    items.reserve(qsizetype(objects.size()));
    for (const auto& object : objects)
        if (object)
            items.append(make(object, parent));
    return items;
}

namespace {
Source::Item childRow(const QString& prefix, const QString& image,
                      const std::shared_ptr<platform::ManagedObject>& object, const Source::Item& parent)
{
    Source::Item item;
    // Made of prefix and URI alone, so a changed title leaves the id, and the hash taken from it,
    // as they were.
    item.id = prefix + object->objectID().uriRepresentation().toString();
    item.type = Source::ItemType::entry;
    item.title = object->string(QStringLiteral("title")).value_or(QString());
    item.image = image;
    item.content = parent.content;
    // A copy of the parent as it is now; later changes to the caller's item do not reach it.
    item.parent = std::make_shared<const Source::Item>(parent);
    item.representedObject = object;
    return item;
}
} // namespace

Source::Item Source::categoryItem(const std::shared_ptr<platform::ManagedObject>& tag, const Item& parent)
{
    return childRow(categoryIdPrefix, QStringLiteral("tag"), tag, parent);
}

Source::Item Source::feedItem(const std::shared_ptr<platform::ManagedObject>& feed, const Item& parent)
{
    return childRow(feedIdPrefix, QStringLiteral("book.closed"), feed, parent);
}

size_t qHash(const Source::Item& item, size_t seed)
{
    return ::qHash(item.id, seed);
}

size_t qHash(const Source::Section& section, size_t seed)
{
    // Actions and entries do not count, so a section hashes alike after they change.
    return qHashMulti(seed, section.label, section.image);
}

} // namespace nimo

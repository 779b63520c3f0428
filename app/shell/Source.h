#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace platform {
class ManagedObject;
}

namespace nimo {

class Content;

// The app's top-level navigation as plain data: sections with their entries and actions, as
// the sidebar, the compact sheet and the lists' section menus show them.
class Source {
public:
    enum class ItemType { header, entry, action, separator, custom };

    // One row or action. Its identity is its id alone: two items with one id are the same
    // item, whatever else they hold, and hash alike.
    struct Item {
        QString id;
        ItemType type = ItemType::entry;
        std::optional<QString> title;
        // Preferred in the compact sheet and in the section menu's entries.
        std::optional<QString> sheetTitle;
        std::optional<QString> image;
        // The section that owns the item; sections live as long as the process.
        Content* content = nullptr;
        std::optional<QString> value;
        // For a child row: its parent entry and the object it stands for (a category or a feed).
        std::shared_ptr<const Item> parent;
        std::shared_ptr<platform::ManagedObject> representedObject;

        // Tells the owning section's screens that the user chose the item ("Source.Item.Perform").
        void perform() const;
        QString displayTitle() const { return title.value_or(QString()); }
        QString displaySheetTitle() const { return sheetTitle.value_or(title.value_or(QString())); }

        friend bool operator==(const Item& a, const Item& b) { return a.id == b.id; }
    };

    struct Section {
        QString label;
        QString image;
        QList<Item> entries;
        // What the compact sheet lists instead of the entries, when set.
        std::optional<QList<Item>> sheet;
        QList<Item> actions;

        // An untitled menu: the actions, then (unless actionsOnly) the entries.
        QMenu* menu(bool actionsOnly, QWidget* parent) const;

        friend bool operator==(const Section& a, const Section& b) { return a.label == b.label && a.image == b.image; }
    };

    static inline const QString performNotification = QStringLiteral("Source.Item.Perform");
    static inline const QString categoryIdPrefix = QStringLiteral("recipe-tag-");
    static inline const QString feedIdPrefix = QStringLiteral("feed-object-");

    QString title;
    QList<Section> sections;

    // The sections of the sidebar, in order: recipes, feeds, browser, plan, groceries (the
    // documents section is not among them).
    static QList<Content*> contents();
    // The regular sidebar: each section of contents() as that section builds it.
    static Source regular();

    // Child rows under a parent entry, one per object in the given order.
    static QList<Item>
    childItems(const std::vector<std::shared_ptr<platform::ManagedObject>>& objects, const Item& parent,
               const std::function<Item(const std::shared_ptr<platform::ManagedObject>&, const Item&)>& make);
    // The row of a category (its title, "tag") and of a feed subscription (its title, "book.closed").
    static Item categoryItem(const std::shared_ptr<platform::ManagedObject>& tag, const Item& parent);
    static Item feedItem(const std::shared_ptr<platform::ManagedObject>& feed, const Item& parent);
};

size_t qHash(const Source::Item& item, size_t seed = 0);
size_t qHash(const Source::Section& section, size_t seed = 0);

} // namespace nimo

Q_DECLARE_METATYPE(nimo::Source::Item)

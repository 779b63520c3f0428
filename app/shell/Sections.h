#pragma once

#include "app/shell/Content.h"

#include "platform/notifications/NotificationCenter.h"

#include <memory>

namespace platform {
class FetchedResultsController;
}

namespace nimo {

// The shell's own form of a section whose screens are not in this program yet: its sidebar
// section as its owner defines it, its selection kept and restored, its child rows from the
// store (categories under All Recipes, subscriptions under Feeds), its links, and a message
// in place of its screens.
class StandInContent : public Content {
    Q_OBJECT
public:
    struct Description {
        QString identifier;
        QString labelKey;
        QString symbol;
        QList<Source::Item> entries;
        QList<Source::Item> actions;
        std::optional<QList<Source::Item>> sheet;
        // Whether a stored or unknown item id falls back to the first entry; the sections that
        // do not look items up select their entry when they are made instead.
        bool looksUpItems = true;
        // The store entity whose objects are the child rows under the first entry, if any.
        QString childEntity;
    };

    explicit StandInContent(Description description);
    ~StandInContent() override;

    QString identifier() const override { return description_.identifier; }
    std::optional<Source::Item> item(const std::optional<QString>& id) const override;
    std::optional<QString> title() const override;
    Source::Section makeSourceRegular() const override;
    QWidget* supplementaryViewController() override;
    QWidget* secondaryViewController() override;
    QWidget* compactViewController() override;
    QList<Source::Item> childItems() const override;
    std::optional<Source::Item> childParent() const override;
    void openLink(const QUrl& url) override;

private:
    Source::Item own(Source::Item item) const;
    QWidget* placeholder() const;
    void observeStore();
    void fetchChildren();

    Description description_;
    std::unique_ptr<platform::FetchedResultsController> children_;
    platform::NotificationCenter::Token reloadObserver_;
    platform::NotificationCenter::Token performObserver_;
    QPointer<QWidget> supplementary_, secondary_, compact_;
};

// The sidebar section, entries and child rows of one of the six sections, as their owners
// define them; a section's own class builds on it.
StandInContent::Description standInDescription(const QString& identifier);
// The stand-in of one of the six sections.
std::unique_ptr<Content> makeStandInSection(const QString& identifier);

} // namespace nimo

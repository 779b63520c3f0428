#pragma once

#include "app/shell/Source.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace pantry {
class NavigationController;
}

namespace nimo {

class Content;

// The screens of a section and the navigation controllers it hands to the layouts: one around
// each screen, handed again to every layout that asks, so that a window crossing the compact
// width back and forth makes no more of them. The section owns them all for its life.
class SectionScreens {
public:
    SectionScreens() = default;
    SectionScreens(const SectionScreens&) = delete;
    SectionScreens& operator=(const SectionScreens&) = delete;
    ~SectionScreens();

    // The screen's navigation controller, with the screen as its only one; a compact tab also
    // names its section.
    QWidget* wrap(QWidget* screen, Content* tabOf = nullptr);
    void own(QWidget* screen) { owned_.append(screen); }

    // The section's one sidebar entry.
    static Source::Item entry(Content* content, const QString& id, const QString& titleKey, const QString& image);

private:
    QList<QPointer<QWidget>> owned_;
    QHash<const QWidget*, QPointer<pantry::NavigationController>> navigations_;
};

} // namespace nimo

#pragma once

#include "app/shell/Source.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace nimo {

class Content;

// The screens of a section and the navigation controllers it hands to the layouts: a new one
// around the same screen at every request. The section owns them all for its life.
class SectionScreens {
public:
    SectionScreens() = default;
    SectionScreens(const SectionScreens&) = delete;
    SectionScreens& operator=(const SectionScreens&) = delete;
    ~SectionScreens();

    // A new navigation controller around the screen; a compact tab also names its section.
    QWidget* wrap(QWidget* screen, Content* tabOf = nullptr);
    void own(QWidget* screen) { owned_.append(screen); }

    // The section's one sidebar entry.
    static Source::Item entry(Content* content, const QString& id, const QString& titleKey, const QString& image);

private:
    QList<QPointer<QWidget>> owned_;
};

} // namespace nimo

#pragma once

#include <QApplication>
#include <QWidget>
#include <map>
#include <string>

namespace nimo::test {

using WidgetCounts = std::map<std::string, int>;

// How many widgets of each class are alive in the whole program, placed or not: a screen or
// container that lost its place but was never freed still counts.
inline WidgetCounts liveWidgets()
{
    WidgetCounts counts;
    for (const QWidget* widget : QApplication::allWidgets())
        ++counts[widget->metaObject()->className()];
    return counts;
}

// The classes whose count changed since `before`, with the change; empty when none did.
inline WidgetCounts widgetsGrownSince(const WidgetCounts& before)
{
    WidgetCounts change = liveWidgets();
    for (const auto& [name, count] : before)
        change[name] -= count;
    std::erase_if(change, [](const auto& entry) { return entry.second == 0; });
    return change;
}

} // namespace nimo::test

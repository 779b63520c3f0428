#pragma once

#include <QIcon>
#include <QString>
#include <functional>

namespace pantry::Symbol {

// The icon for a system symbol name ("sun.max.fill"). Screens and services keep the symbol
// names; the UI kit's table of icons installs the lookup as it starts. A null icon until
// then, and for a name the table lacks.
std::function<QIcon(const QString& name)>& lookup();
QIcon image(const QString& name);

} // namespace pantry::Symbol

#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace platform {

// Symbol names as the screens use them ("plus.circle", "xmark") mapped to icons: the
// freedesktop icon theme that scripts/packages.txt installs, and our own drawings in
// resources/icons where the theme has nothing close. Symbols are monochrome shapes that
// take the colour they are drawn in.
namespace Symbols {

// Points Qt at the system icon theme; safe to call again.
void setup();

// The icon theme name, or the resource path of our own drawing; empty for a name not in the
// table.
QString source(const QString& name);
bool exists(const QString& name);
// Also "a.circle" for any one letter or digit, drawn in a ring. A name nobody drew gives a
// null icon and is logged once in the UI category as "unknown symbol".
QIcon icon(const QString& name);
// The symbol as a square picture of the given side in the colour; null for an unknown name.
QPixmap pixmap(const QString& name, int side, const QColor& color, qreal devicePixelRatio = 1.0);
// Every name the table knows.
QStringList names();

} // namespace Symbols

} // namespace platform

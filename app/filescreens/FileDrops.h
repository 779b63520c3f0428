#pragma once

#include <QList>
#include <QUrl>

class QMimeData;

namespace nimo {

// Recipe files dropped on the app's window go to the importer, as files opened from the file
// manager do.
namespace FileDrops {

// The dropped files the importer reads: local files with a recipe file's name; none when
// anything else is among them, and none for the library's own recipes dragged from a list,
// which carry their files only for other programs.
QList<QUrl> recipeFiles(const QMimeData* data);
// Makes every window of the app take such drops.
void install();

} // namespace FileDrops

} // namespace nimo

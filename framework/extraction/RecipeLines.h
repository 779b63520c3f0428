#pragma once

#include "framework/extraction/PantryEntries.h"

#include <QList>
#include <QStringList>

// What pages do to a recipe's lists that the cleaning of each line cannot see: a list shown
// twice, names of its sections written as plain lines, and a product's nutrition claims and
// facts where a recipe's text would stand.
namespace pantry::RecipeLines {

// A list given twice over or more, as a page with a printable copy beside its list gives it,
// once.
QStringList withoutRepeatedBlock(const QStringList& lines);

// Ingredient lines that name a section of the list, written without a colon, as the group
// headings ("# ") they are: "For the filling", "Für den Mürbeteig", "Pour le glaçage",
// "Group 1", and short names without an amount that open each group of a list of several
// groups ("Rub" over its spices, "Tortillas" over the fillings).
QStringList withSectionHeadings(const QStringList& lines);

// The text blocks of a page without those that are mostly a product's nutrition claims ("High
// in fibre", "Source of protein, which contributes to…") and nutrition facts ("of which sugars
// 1.1g", "Energy 1569kJ"), which no recipe holds as an ingredient or a step.
QList<PantryDataItem> withoutNutritionClaims(const QList<PantryDataItem>& items);

} // namespace pantry::RecipeLines

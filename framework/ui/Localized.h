#pragma once

#include <QString>

namespace pantry::localized {

// The framework's texts come from the string table of the running program (the app's or an
// extension's), looked up once per process; a key missing there reads as the key itself.
QString text(const QString& key);

QString OK();
QString Cancel();
QString Save();
QString DontSave();

// The texts of the unit converters' menu, in the user's language.
QString convertToMetric();
QString convertToUS();

// Labels in the language of a recipe rather than the app's, when the program has a table
// for that language.
QString adjustIngredients(const QString& language);
QString us(const QString& language);
QString metric(const QString& language);
QString cookMode(const QString& language);
QString addToGroceriesCompact(const QString& language);
QString prep(const QString& language);
QString cook(const QString& language);
QString total(const QString& language);
QString source(const QString& language);
QString servings(const QString& language);
QString ingredients(const QString& language);
QString instructions(const QString& language);
QString notes(const QString& language);
QString nutrition(const QString& language);

} // namespace pantry::localized

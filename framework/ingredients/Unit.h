#pragma once

#include "framework/ingredients/Ingredient.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace pantry::Parser {

// One unit of measure with its words in the eight unit languages.
class UnitConverter;

struct Ingredient::Unit {
    using Converter = UnitConverter;
    struct System;

    // The name under which a converted amount in this unit is shown, per language.
    struct Defaults {
        QString en, de, it, fr, es, nl, da, sv;
        QString string(const QString& language) const;
    };

    QStringList variations;
    QStringList en, de, it, fr, es, nl, da, sv;
    QStringList abbreviations;
    QStringList strings;
    int maxDenominator = 4;
    double precision = 0.01;
    QString rawValue;
    QList<const Converter*> supportedConverters;
    std::optional<Defaults> _defaults;

    struct Forms {
        QHash<QString, QString> plural;
        QHash<QString, QString> singular;
    };

    // The eight word lists are in table notation ("cup/s", "leaf//leaves"); their singular
    // and plural forms go into `forms`.
    Unit(QString rawValue, QStringList abbreviations, const QStringList& en, const QStringList& de,
         const QStringList& it, const QStringList& fr, const QStringList& es, const QStringList& nl,
         const QStringList& da, const QStringList& sv, QList<const Converter*> converters,
         std::optional<Defaults> defaults, int maxDenominator, double precision, Forms& forms);
    // A bare unit that compares equal to the table's unit of the same raw value.
    explicit Unit(QString rawValue);

    Defaults defaults() const;

    static const System& table();
    static const QList<Unit>& all();
    static const QHash<QString, const Unit*>& lookup();
    static const QSet<QString>& set();
    static const QSet<QString>& manualSet();
    static const QHash<QString, QString>& pluralForms();
    static const QHash<QString, QString>& singularForms();

    // Expands table notation into words, recording each word's singular and plural form.
    static QStringList expandForms(const QStringList& entries, Forms& forms);

    friend bool operator==(const Unit& a, const Unit& b) { return a.rawValue == b.rawValue; }
};

inline size_t qHash(const Ingredient::Unit& unit, size_t seed = 0)
{
    return qHash(unit.rawValue, seed);
}

// The 40 units, in table order; a later unit wins a word that two units share.
struct Ingredient::Unit::System {
    Unit milligram, hectogram, decigram, gram, kilogram, pound, millimeter, centimeter, milliliter, centiliter,
        deciliter, liter, fluid_ounce, drop, dash, pinch, spoon, teaspoon, tablespoon, saitspoon, dessertspoon, tea_cup,
        cup, bunch, slice, grain, ounce, pint, quart, gallon, pack, can, sprig, stick, leaf, clove, handful, glass, few,
        toTaste;

    static System build(Forms& forms);
    QList<Unit> units() const;
};

} // namespace pantry::Parser

namespace pantry::String {

// The unit a word names; the word is lower-cased but not trimmed.
std::optional<Parser::Ingredient::Unit> unit(const QString& text);

} // namespace pantry::String

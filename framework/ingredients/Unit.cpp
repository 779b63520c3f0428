/*
 * Turns the unit table into word indexes that tell which unit a word names, what its singular and
 * plural are, and how a unit is shown in a language. The first call to one of the static accessors
 * builds a single shared table: the units expand their word lists and record the word forms, then
 * the indexes are filled from the finished units. After that the table is constant, and the
 * accessors hand out references into it.
 */
#include "framework/ingredients/Unit.h"

#include "framework/ingredients/UnitConverter.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/StringHelpers.h"

namespace pantry::Parser {

using Unit = Ingredient::Unit;
using Defaults = Unit::Defaults;
using Converter = Unit::Converter;

namespace {

// Members are initialized in declaration order, which the build needs: forms must exist before
// build() fills it, and system must be complete before units() copies from it. lookup holds
// pointers into all, so that list must not change once they are taken.
struct Table {
    Unit::Forms forms;
    Unit::System system;
    QList<Unit> all;
    QHash<QString, const Unit*> lookup;
    QSet<QString> set;
    QSet<QString> manualSet;

    Table() : system(Unit::System::build(forms)), all(system.units())
    {
        for (const auto& unit : all) {
            for (const auto& word : unit.strings) {
                lookup.insert(word, &unit);
                set.insert(word);
            }
        }
        for (const auto& word : std::as_const(set)) {
            if (word.contains(u' ') || word.contains(u'.') || word.contains(u'-'))
                manualSet.insert(word);
        }
    }
};

// A function-local static is built exactly once even under concurrent first use.
const Table& shared()
{
    static const Table table;
    return table;
}

QStringList lowered(const QStringList& words)
{
    QStringList result;
    result.reserve(words.size());
    for (const auto& word : words)
        result.append(word.toLower());
    return result;
}

} // namespace

// The two arrays run in parallel: the code at index i belongs to the field at index i. A new
// language needs an entry at the same place in both and a higher loop bound.
QString Defaults::string(const QString& language) const
{
    const QString* fields[] = {&en, &de, &it, &fr, &es, &nl, &da, &sv};
    static const QString codes[] = {u"en"_qs, u"de"_qs, u"it"_qs, u"fr"_qs, u"es"_qs, u"nl"_qs, u"da"_qs, u"sv"_qs};
    const auto find = [&](const QString& code) -> const QString* {
        for (int i = 0; i < 8; ++i) {
            if (code == codes[i])
                return fields[i];
        }
        return nullptr;
    };
    if (const auto* field = find(language))
        return *field;
    // The interface language may itself be none of the eight; English is the last resort.
    if (const auto* field = find(String::knownLanguage(language)))
        return *field;
    return en;
}

// "leaf//leaves" gives the words leaf and leaves, "cup/s" gives cup and cups, and an entry without
// a slash is one word. The double slash is tried first because a split at single slashes would cut
// "leaf//leaves" into three parts and miss it. Each pair is recorded lower-cased and as written,
// so that both spellings of a key are found.
QStringList Unit::expandForms(const QStringList& entries, Forms& forms)
{
    QStringList result;
    for (const auto& entry : entries) {
        const auto pair = entry.split(u"//"_qs);
        if (pair.size() == 2) {
            const auto& a = pair[0];
            const auto& b = pair[1];
            result << a << b;
            forms.plural.insert(a.toLower(), b);
            forms.singular.insert(b.toLower(), a);
            forms.plural.insert(a, b);
            forms.singular.insert(b, a);
            continue;
        }
        const auto suffixed = entry.split(u'/');
        if (suffixed.size() == 2) {
            const auto& a = suffixed[0];
            const auto plural = a + suffixed[1];
            result << a << plural;
            forms.plural.insert(a.toLower(), plural);
            forms.singular.insert(a.toLower() + suffixed[1], a);
            forms.plural.insert(a, plural);
            forms.singular.insert(plural, a);
            continue;
        }
        // A word without a pair is its own singular and plural, so a lookup of its form still
        // finds an entry.
        result << entry;
        forms.plural.insert(entry, entry);
        forms.singular.insert(entry, entry);
    }
    return result;
}

// The languages share one forms object, so where two of them have the same word, the form recorded
// last replaces the earlier one.
Unit::Unit(QString raw, QStringList abbr, const QStringList& en_, const QStringList& de_, const QStringList& it_,
           const QStringList& fr_, const QStringList& es_, const QStringList& nl_, const QStringList& da_,
           const QStringList& sv_, QList<const Converter*> converters, std::optional<Defaults> defaults, int maxDen,
           double prec, Forms& forms)
    : en(expandForms(en_, forms)),
      de(expandForms(de_, forms)),
      it(expandForms(it_, forms)),
      fr(expandForms(fr_, forms)),
      es(expandForms(es_, forms)),
      nl(expandForms(nl_, forms)),
      da(expandForms(da_, forms)),
      sv(expandForms(sv_, forms)),
      abbreviations(std::move(abbr)),
      maxDenominator(maxDen),
      precision(prec),
      rawValue(std::move(raw)),
      supportedConverters(std::move(converters)),
      _defaults(std::move(defaults))
{
    // The German list is lower-cased here because lookups use the lower-cased word, while the de
    // list itself keeps its capitals.
    strings << en << lowered(de) << it << fr << es << nl << da << sv << abbreviations;
}

Unit::Unit(QString raw) : rawValue(std::move(raw))
{
}

// Without explicit defaults, one name serves for the eight languages: the first abbreviation, or
// the raw value for a unit that has none.
Defaults Unit::defaults() const
{
    if (_defaults)
        return *_defaults;
    const QString name = abbreviations.isEmpty() ? rawValue : abbreviations.first();
    return Defaults{name, name, name, name, name, name, name, name};
}

const Unit::System& Unit::table()
{
    return shared().system;
}
const QList<Unit>& Unit::all()
{
    return shared().all;
}
const QHash<QString, const Unit*>& Unit::lookup()
{
    return shared().lookup;
}
const QSet<QString>& Unit::set()
{
    return shared().set;
}
const QSet<QString>& Unit::manualSet()
{
    return shared().manualSet;
}
const QHash<QString, QString>& Unit::pluralForms()
{
    return shared().forms.plural;
}
const QHash<QString, QString>& Unit::singularForms()
{
    return shared().forms.singular;
}

// The order matters: lookup is filled in this order and a later insert replaces an earlier one. A
// unit missing from this list would not be found by its words.
QList<Unit> Unit::System::units() const
{
    return {milligram,  hectogram,  decigram,   gram,      kilogram,     pound,   millimeter, centimeter,
            milliliter, centiliter, deciliter,  liter,     fluid_ounce,  drop,    dash,       pinch,
            spoon,      teaspoon,   tablespoon, saitspoon, dessertspoon, tea_cup, cup,        bunch,
            slice,      grain,      ounce,      pint,      quart,        gallon,  pack,       can,
            sprig,      stick,      leaf,       clove,     handful,      glass,   few,        toTaste};
}

} // namespace pantry::Parser

namespace pantry::String {

// Returns a copy of the table's unit, or nothing for an unknown word. The first dereference yields
// the stored pointer, the second the unit.
std::optional<Parser::Ingredient::Unit> unit(const QString& text)
{
    const auto& lookup = Parser::Ingredient::Unit::lookup();
    const auto found = lookup.constFind(String::lookupForm(text));
    if (found == lookup.constEnd())
        return std::nullopt;
    return **found;
}

} // namespace pantry::String

/*
 * Converts ingredient amounts between US and metric units and tells which words each converter can
 * handle. A conversion finds the unit that holds the given word, scales the amount to a base of
 * milliliters or grams, and then picks a result unit by size, named in the requested language. A
 * word that matches no row comes back with its amount and spelling unchanged. Which units belong
 * to a converter is read from the unit table, and the resulting word set is cached in the
 * converter under a mutex.
 */
#include "framework/ingredients/UnitConverter.h"

#include "framework/text/StringHelpers.h"
#include "framework/ui/Localized.h"

namespace pantry::Parser {

using Unit = Ingredient::Unit;
using Converter = Unit::Converter;

namespace {

QString nameOf(const Unit& unit, const QString& language)
{
    return unit.defaults().string(language);
}

// The match is exact, so the word must already be in lookup form.
bool holds(const Unit& unit, const QString& word)
{
    return unit.strings.contains(word);
}

// These words of the decigram unit name the decagram, ten grams.
bool isDecagramWord(const QString& word)
{
    static const QSet<QString> words{u"dag"_qs, u"dekagramm"_qs, u"decagrammo"_qs, u"decagramma"_qs, u"decagrammi"_qs};
    return words.contains(word);
}

} // namespace

QString Converter::identifier() const
{
    return {};
}
QString Converter::localizedLabel(const QString&) const
{
    return {};
}
QString Converter::localizedActionLabel() const
{
    return {};
}

// The base converter changes nothing; the two subclasses do the work.
Converter::Result Converter::convert(double amount, const QString& unit, const QString&) const
{
    return {amount, unit};
}

// The set is built under the lock, so concurrent first readers build it once, and callers get
// their own copy. A set stored earlier by setConvertables is returned as it is.
QSet<QString> Converter::convertables() const
{
    std::lock_guard lock(mutex_);
    if (!convertables_) {
        QSet<QString> words;
        for (const auto& unit : units(*this)) {
            for (const auto& word : unit.strings)
                words.insert(word);
        }
        convertables_ = std::move(words);
    }
    return *convertables_;
}

void Converter::setConvertables(QSet<QString> words)
{
    std::lock_guard lock(mutex_);
    convertables_ = std::move(words);
}

// Takes no lock itself: convertables() locks the mutex, which is not recursive.
bool Converter::convertable(const QSet<QString>& any) const
{
    return convertables().intersects(any);
}

const Converter::US_Metric& Converter::usMetric()
{
    static const US_Metric shared;
    return shared;
}

const Converter::Metric_US& Converter::metricUS()
{
    static const Metric_US shared;
    return shared;
}

// Converters are compared by identifier, not by address, so another instance of the same kind
// finds the same units. The break keeps a unit from being listed twice.
QList<Unit> Converter::units(const Converter& supporting)
{
    QList<Unit> result;
    for (const auto& unit : Unit::all()) {
        for (const auto* converter : unit.supportedConverters) {
            if (*converter == supporting) {
                result.append(unit);
                break;
            }
        }
    }
    return result;
}

// 0.5 grams becomes 500 milligrams, 250 stays in grams, and 1000 becomes 1 kilogram.
Converter::Result Converter::metricMass(double grams, const QString& language)
{
    const auto& t = Unit::table();
    if (grams < 1)
        return {grams * 1000, nameOf(t.milligram, language)};
    if (grams < 1000)
        return {grams, nameOf(t.gram, language)};
    return {grams / 1000, nameOf(t.kilogram, language)};
}

Converter::Result Converter::usVolume(double milliliters, const QString& language)
{
    const auto& t = Unit::table();
    const double teaspoons = milliliters / 4.92892;
    if (teaspoons < 2.95)
        return {teaspoons, nameOf(t.teaspoon, language)};
    const double tablespoons = milliliters / 14.7868;
    if (tablespoons < 2.1)
        return {tablespoons, nameOf(t.tablespoon, language)};
    const double fluidOunces = milliliters / 29.5735;
    if (fluidOunces < 4)
        return {fluidOunces, nameOf(t.fluid_ounce, language)};
    return {milliliters / 236.588, nameOf(t.cup, language)};
}

QString Converter::US_Metric::identifier() const
{
    return u"M"_qs;
}

QString Converter::US_Metric::localizedLabel(const QString& language) const
{
    return localized::metric(language);
}

QString Converter::US_Metric::localizedActionLabel() const
{
    return localized::convertToMetric();
}

Converter::Result Converter::US_Metric::convert(double amount, const QString& unit, const QString& language) const
{
    const auto& t = Unit::table();
    const QString word = String::lookupForm(unit);
    const struct {
        const Unit& unit;
        double factor;
        bool volume;
    } rows[] = {{t.cup, 236.588, true},    {t.fluid_ounce, 29.5735, true}, {t.quart, 946.353, true},
                {t.gallon, 3785.41, true}, {t.pint, 473.176, true},        {t.ounce, 28.3495, false},
                {t.pound, 453.592, false}};
    for (const auto& row : rows) {
        if (!holds(row.unit, word))
            continue;
        if (!row.volume)
            return metricMass(amount * row.factor, language);
        const double milliliters = amount * row.factor;
        if (milliliters < 1000)
            return {milliliters, nameOf(t.milliliter, language)};
        return {milliliters / 1000, nameOf(t.liter, language)};
    }
    return {amount, unit};
}

QString Converter::Metric_US::identifier() const
{
    return u"US"_qs;
}

QString Converter::Metric_US::localizedLabel(const QString& language) const
{
    return localized::us(language);
}

QString Converter::Metric_US::localizedActionLabel() const
{
    return localized::convertToUS();
}

Converter::Result Converter::Metric_US::convert(double amount, const QString& unit, const QString& language) const
{
    const auto& t = Unit::table();
    const QString word = String::lookupForm(unit);
    const struct {
        const Unit& unit;
        double milliliters;
    } volumes[] = {{t.milliliter, 1}, {t.centiliter, 10}, {t.deciliter, 100}, {t.liter, 1000}};
    for (const auto& row : volumes) {
        if (holds(row.unit, word))
            return usVolume(amount * row.milliliters, language);
    }
    // This start value never reaches the division below: each matching branch sets grams, and the
    // last one returns.
    double grams = -1;
    if (holds(t.milligram, word))
        grams = amount / 1000;
    else if (holds(t.decigram, word))
        grams = isDecagramWord(word) ? amount * 10 : amount / 10;
    else if (holds(t.hectogram, word))
        grams = amount * 100;
    else if (holds(t.gram, word))
        grams = amount;
    else if (holds(t.kilogram, word))
        grams = amount * 1000;
    else
        return {amount, unit};
    // A pound is 16 ounces, and the limit lies slightly above that, so 454 grams still reads as
    // 16.01 ounces while 500 grams, at 17.6 ounces, becomes 1.10 pounds.
    const double ounces = grams / 28.3495;
    if (ounces < 16.1)
        return {ounces, nameOf(t.ounce, language)};
    return {grams / 453.592, nameOf(t.pound, language)};
}

} // namespace pantry::Parser

#include "framework/ingredients/Amount.h"
#include "framework/ingredients/Ingredient.h"
#include "framework/ingredients/IngredientLineForms.h"
#include "framework/ingredients/IngredientTokenizer.h"
#include "framework/ingredients/UnitConverter.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/StringHelpers.h"

#include <cmath>

namespace pantry::Parser {

namespace {

constexpr double kTolerance = 0.009;

QString unitForm(const QString& unit, double value)
{
    const auto& forms = value <= 1 ? Ingredient::Unit::singularForms() : Ingredient::Unit::pluralForms();
    auto found = forms.constFind(unit);
    if (found == forms.constEnd())
        found = forms.constFind(String::lookupForm(unit));
    return found == forms.constEnd() ? unit : *found;
}

struct Format {
    int maxDenominator = 4;
    double precision = 0.01;
    bool anyFraction = true;
    bool fixedStep = true;
};

Format formatFor(const std::optional<QString>& unitText)
{
    if (!unitText)
        return {};
    const auto unit = String::unit(*unitText);
    if (!unit)
        return {};
    return {unit->maxDenominator, unit->precision, false, false};
}

struct Edit {
    qsizetype position;
    qsizetype length;
    QString text;
};

// The size of each piece counted, which scaling leaves as written: "28-ounce" joined by a
// hyphen, "(14 oz)" right after a bare count ("2 (14 oz) cans"), or any amount whose unit
// stands before the unit of the count before it ("1 10 oz bag"). `earlier` is that count,
// and `base` where the line starts in the text.
bool isSize(const QString& line, qsizetype pos, qsizetype len, qsizetype unitPos, const Ingredient::AmountUnit* earlier,
            qsizetype base)
{
    if (String::IngredientLineForms::isHyphenated(line, pos + len, unitPos))
        return true;
    if (!earlier)
        return false;
    if (earlier->unitRange && earlier->unitRange->location - base > unitPos)
        return true;
    const qsizetype earlierEnd = earlier->amountRange->end() - base;
    if (pos < 1 || line.at(pos - 1) != u'(' || earlierEnd > pos - 1)
        return false;
    return String::trimmed(QStringView(line).sliced(earlierEnd, pos - 1 - earlierEnd)).isEmpty();
}

// The first amount of a range of sizes, "3½- to 4-pound", whose unit only the last one names:
// [end, next) lies between them.
bool startsSizeRange(const QString& line, qsizetype end, qsizetype next)
{
    if (end >= next || !String::isHyphen(line.at(end)))
        return false;
    const auto joint = String::trimmed(QStringView(line).sliced(end + 1, next - end - 1));
    return joint.isEmpty() || String::separatorWords().contains(joint.toLower());
}

} // namespace

QString Ingredient::convertedString(double scale, const UnitConverter* conversion, const QString& language) const
{
    const QString lang = String::knownLanguage(language);
    std::optional<QString> carried;
    std::optional<QString> lastConverted;
    std::optional<std::pair<qsizetype, QString>> lastSize;

    QList<const AmountUnit*> amounts;
    for (const auto& au : amountUnits) {
        if (au.amountRange)
            amounts.append(&au);
    }
    std::stable_sort(amounts.begin(), amounts.end(), [](const AmountUnit* a, const AmountUnit* b) {
        return a->amountRange->location > b->amountRange->location;
    });

    // Edits are positions in `string`, applied from the right once all are known: a unit may
    // stand after an amount further right ("1 (400 g) can").
    QList<Edit> edits;
    const auto inLine = [&](qsizetype at, qsizetype length) { return at >= 0 && at + length <= string.size(); };
    for (qsizetype k = 0; k < amounts.size(); ++k) {
        const auto* au = amounts[k];
        const qsizetype pos = au->amountRange->location - range.location;
        const qsizetype len = au->amountRange->length;
        if (!inLine(pos, len))
            continue;
        const bool inParens = pos >= 1 && string.at(pos - 1) == u'(';
        std::optional<qsizetype> unitPos;
        if (au->unitRange && inLine(au->unitRange->location - range.location, au->unitRange->length))
            unitPos = au->unitRange->location - range.location;
        const AmountUnit* earlier = k + 1 < amounts.size() ? amounts[k + 1] : nullptr;
        const bool size = unitPos && isSize(string, pos, len, *unitPos, earlier, range.location);
        // The size just rewritten, right of this amount, with the unit it was written in.
        const auto sizeAfter = std::exchange(lastSize, std::nullopt);
        const bool rangeOfSizes = !unitPos && sizeAfter && startsSizeRange(string, pos + len, sizeAfter->first);
        if (size)
            lastSize = std::pair(pos, *au->unit);
        double v = String::amountAsDouble(QStringView(string).sliced(pos, len)) * (size || rangeOfSizes ? 1 : scale);
        // A value that is not finite or too large for a whole part stays as written.
        if (v == 0 || !String::Rational::approximate(v, kTolerance))
            continue;

        QString suffix;
        std::optional<QString> formatUnit;
        std::optional<Edit> unitEdit;
        if (unitPos) {
            const QString& u = *au->unit;
            QString out = u;
            if (conversion) {
                const auto converted = conversion->convert(v, u, lang);
                // A size is rewritten only into other units.
                if (size && converted.unit == u)
                    continue;
                v = converted.amount;
                out = converted.unit;
                if (!size)
                    lastConverted = out;
            } else if (size) {
                continue;
            }
            if (!inParens && !size)
                carried = u;
            const QString form = unitForm(out, v);
            // "(28-ounce)" becomes "(794 g)"; outside brackets the hyphen stays ("a 2.27-kg
            // chicken"), so that the count before it cannot run into the size.
            const bool unhyphen = inParens && String::IngredientLineForms::isHyphenated(string, pos + len, *unitPos);
            const qsizetype from = unhyphen ? pos + len : *unitPos;
            const bool spaced = unhyphen || *unitPos == pos + len;
            unitEdit = Edit{from, *unitPos + au->unitRange->length - from, (spaced ? u" "_qs : QString()) + form};
            formatUnit = form;
        } else if (rangeOfSizes) {
            if (!conversion)
                continue;
            const auto converted = conversion->convert(v, sizeAfter->second, lang);
            if (converted.unit == sizeAfter->second)
                continue;
            v = converted.amount;
            formatUnit = converted.unit;
        } else if (carried) {
            if (!conversion) {
                formatUnit = carried;
                lastConverted.reset();
            } else {
                const auto converted = conversion->convert(v, *carried, lang);
                v = converted.amount;
                if (converted.unit != lastConverted)
                    suffix = u' ' + converted.unit;
                lastConverted.reset();
                formatUnit = converted.unit;
            }
            carried.reset();
        }

        const auto r = String::Rational::approximate(v, kTolerance);
        if (!r)
            continue;
        const Format format = formatFor(formatUnit);
        if (unitEdit)
            edits.append(*unitEdit);
        edits.append({pos, len,
                      String::amountString(r->whole, r->numerator, r->denominator, v, format.maxDenominator,
                                           format.anyFraction, format.precision, format.fixedStep) +
                          suffix});
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.position > b.position; });
    QString text = string;
    for (const auto& edit : edits)
        text.replace(edit.position, edit.length, edit.text);
    return text;
}

} // namespace pantry::Parser

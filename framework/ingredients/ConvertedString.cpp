#include "framework/ingredients/Amount.h"
#include "framework/ingredients/Ingredient.h"
#include "framework/ingredients/UnitConverter.h"
#include "framework/text/LanguageDetection.h"

#include <cmath>

namespace pantry::Parser {

namespace {

constexpr double kTolerance = 0.009;

QString unitForm(const QString& unit, double value)
{
    const auto& forms = value <= 1 ? Ingredient::Unit::singularForms()
                                   : Ingredient::Unit::pluralForms();
    auto found = forms.constFind(unit);
    if (found == forms.constEnd())
        found = forms.constFind(unit.toLower());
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

} // namespace

QString Ingredient::convertedString(double scale, const UnitConverter* conversion,
                                    const QString& language) const
{
    const QString lang = String::knownLanguage(language);
    QString text = string;
    std::optional<QString> carried;
    std::optional<QString> lastConverted;

    QList<const AmountUnit*> amounts;
    for (const auto& au : amountUnits) {
        if (au.amountRange)
            amounts.append(&au);
    }
    std::stable_sort(amounts.begin(), amounts.end(), [](const AmountUnit* a, const AmountUnit* b) {
        return a->amountRange->location > b->amountRange->location;
    });

    for (const auto* au : amounts) {
        const qsizetype pos = au->amountRange->location - range.location;
        const qsizetype len = au->amountRange->length;
        if (pos < 0 || pos + len > string.size())
            continue;
        const bool inParens = pos >= 1 && string.at(pos - 1) == u'(';
        double v = String::amountAsDouble(QStringView(string).sliced(pos, len)) * scale;
        // A value that is not finite or too large for a whole part stays as written.
        if (v == 0 || !String::Rational::approximate(v, kTolerance))
            continue;

        QString suffix;
        std::optional<QString> formatUnit;
        std::optional<Edit> unitEdit;
        if (au->unit) {
            const QString& u = *au->unit;
            if (!inParens)
                carried = u;
            QString out = u;
            if (conversion) {
                const auto converted = conversion->convert(v, u, lang);
                v = converted.amount;
                out = converted.unit;
                lastConverted = out;
            }
            const QString form = unitForm(out, v);
            const qsizetype unitPos = au->unitRange->location - range.location;
            unitEdit = Edit{unitPos, au->unitRange->length,
                            (unitPos == pos + len ? u" "_qs : QString()) + form};
            formatUnit = form;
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
        if (unitEdit && unitEdit->position >= 0 && unitEdit->position + unitEdit->length <= text.size())
            text.replace(unitEdit->position, unitEdit->length, unitEdit->text);
        text.replace(pos, len,
                     String::amountString(r->whole, r->numerator, r->denominator, v,
                                          format.maxDenominator, format.anyFraction,
                                          format.precision, format.fixedStep)
                         + suffix);
    }
    return text;
}

} // namespace pantry::Parser

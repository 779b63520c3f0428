/*
 * Reads ingredient lines from arbitrary text in both reading orders, then converts and renders
 * each line. Only an amount range past the end of the text traps by itself; the other results are
 * dropped.
 */
#include "framework/ingredients/IngredientReader.h"
#include "framework/ingredients/UnitConverter.h"

#include <cstddef>
#include <cstdint>

using namespace pantry;

// The input as raw UTF-16, so unpaired surrogates and any code unit reach the reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two bytes make one unit, so an odd last byte is ignored: five bytes give two units.
    const QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const auto& metric = Parser::Ingredient::Unit::Converter::usMetric();
    const auto& us = Parser::Ingredient::Unit::Converter::metricUS();
    for (const bool reversed : {false, true}) {
        for (const auto& line : String::ingredientsList(text, reversed)) {
            for (const auto& au : line.amountUnits) {
                if (au.amountRange && au.amountRange->end() > text.size())
                    __builtin_trap();
            }
            // Covers scaling without a converter, conversion without scaling, and both together,
            // each in another language.
            line.convertedString(2.5, nullptr, u"en"_qs);
            line.convertedString(1, &metric, u"de"_qs);
            line.convertedString(0.5, &us, u"fr"_qs);
            line.html();
            line.amountAndUnitRange();
        }
    }
    return 0;
}

/*
 * Turns fuzz bytes into text for the date parser; finding no date is fine, but an invalid one, or
 * one not after the 1970 epoch, aborts.
 */
#include "framework/text/ArbitraryDateParser.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto date = pantry::String::date(fuzzText(data, size));
    if (date && (!date->isValid() || date->toMSecsSinceEpoch() <= 0))
        std::abort();
    return 0;
}

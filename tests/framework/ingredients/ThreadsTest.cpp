/*
 * Runs eight threads that read, scan and convert the same texts 200 times each and compare every
 * result with one computed beforehand on a single thread. They share one converter and count their
 * mismatches in one atomic number, which must still be zero at the end.
 */
#include "framework/ingredients/CookingTimeScanner.h"
#include "framework/ingredients/IngredientReader.h"
#include "framework/ingredients/UnitConverter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace pantry;

// Readers, converters and the line cache are shared by every thread of the program.
TEST(IngredientThreads, ConcurrentReadersAgree)
{
    const QString text = u"2 cups flour\nZucker 200 g\n1 1/2 Tassen Milch\n# Teig\n3 c. à soupe d'huile"_qs;
    const QString steps = u"Bake 25 minutes, then 1 hour 20 minutes."_qs;
    const auto* converter = &Parser::Ingredient::Unit::Converter::usMetric();
    // The expected values must be complete before the first thread starts, since the threads read
    // them without a lock.
    const auto expectedLines = String::ingredientsList(text);
    const auto expectedTimes = String::durations(steps);
    std::vector<QString> expectedConverted;
    for (const auto& line : expectedLines)
        expectedConverted.push_back(line.convertedString(2, converter, u"de"_qs));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Capturing by reference works because all threads are joined before these locals go out
        // of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto lines = String::ingredientsList(text);
                if (lines != expectedLines || String::durations(steps) != expectedTimes)
                    ++mismatches;
                for (qsizetype k = 0; k < lines.size(); ++k) {
                    if (lines[k].convertedString(2, converter, u"de"_qs) != expectedConverted[size_t(k)])
                        ++mismatches;
                }
                if (!converter->convertable({u"cups"_qs}))
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read only after the joins, when no thread can still add to it.
    EXPECT_EQ(mismatches.load(), 0);
}

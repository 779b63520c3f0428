/*
 * Reads a table of ingredient lines from a data file and checks that the reader finds the expected
 * first amount and unit in each. rows() loads the table, firstAmount() reduces a full reading to
 * one amount and one unit, and the test compares the two as joined text.
 */
#include "framework/ingredients/Amount.h"
#include "framework/ingredients/IngredientReader.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

using namespace pantry;
using Parser::Ingredient;

namespace {

struct Row {
    QString line;
    QString amount;
    QString unit;
};

// "line | first amount | its unit", an empty field for none.
QList<Row> rows()
{
    QFile file(QStringLiteral(NIMO_TEST_DATA "/lines/cook-written.txt"));
    // A file that can't be opened gives an empty table, which the test's ASSERT turns into a
    // failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Row> result;
    for (const auto& raw : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Splitting at " |" without a following space lets "salt | |" still give three fields, the
        // last two empty.
        const auto fields = raw.split(u" |"_qs);
        if (fields.size() == 3)
            result.append({fields[0], fields[1].trimmed(), fields[2].trimmed()});
    }
    return result;
}

bool opensParenthesis(const Ingredient& reading, const Ingredient::AmountUnit& au)
{
    // Amount positions count from the start of the whole text, so the line's own start is
    // subtracted before indexing into its string.
    const qsizetype at = au.amountRange->location - reading.range.location;
    return at > 0 && reading.string.at(at - 1) == u'(';
}

// The leftmost amount and the unit it is measured in: its own, or the one a range shares
// with its next amount ("2-3 cups").
Row firstAmount(const QString& line)
{
    const auto reading = String::ingredientsList(line).value(0);
    QList<Ingredient::AmountUnit> amounts;
    std::copy_if(reading.amountUnits.cbegin(), reading.amountUnits.cend(), std::back_inserter(amounts),
                 [](const auto& au) { return au.amount.has_value(); });
    // Readings from the right list their amounts back to front, so the order has to be restored.
    std::sort(amounts.begin(), amounts.end(),
              [](const auto& a, const auto& b) { return a.amountRange->location < b.amountRange->location; });
    if (amounts.isEmpty())
        return {line, {}, {}};
    const auto& first = amounts.first();
    QString unit = first.unit.value_or(QString());
    // In "2-3 cups" the 2 takes "cups" from the 3. An amount just after "(" is a separate measure
    // and lends nothing.
    if (!first.unit && amounts.size() > 1 && amounts[1].unit && !opensParenthesis(reading, amounts[1]))
        unit = *amounts[1].unit;
    return {line, *first.amount, unit};
}

} // namespace

TEST(CookWrittenLines, FirstAmountAndItsUnit)
{
    const auto table = rows();
    ASSERT_FALSE(table.isEmpty());
    for (const auto& row : table) {
        const auto found = firstAmount(row.line);
        EXPECT_EQ((found.amount + u" | "_qs + found.unit).toStdString(),
                  (row.amount + u" | "_qs + row.unit).toStdString())
            << row.line.toStdString();
        if (!row.amount.isEmpty()) {
            EXPECT_GT(String::amountAsDouble(found.amount), 0) << row.line.toStdString();
        }
    }
}

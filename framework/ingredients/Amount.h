#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace pantry::String {

// A value approximated as a whole part and a fraction a cook can measure.
struct Rational {
    double rawValue = 0;
    qint64 whole = 0;
    qint64 numerator = 0;
    qint64 denominator = 1;

    struct Parts {
        qint64 whole;
        qint64 numerator;
        qint64 denominator;
        friend bool operator==(const Parts&, const Parts&) = default;
    };
    // Absent for a value that is not finite or whose whole part does not fit 64 bits.
    static std::optional<Parts> approximate(double value, double tolerance);
};

struct ScaledAmount {
    double value;
    QString string;
};

// The value of an amount as written: "1 1/2", "½", "0,5", "zwei". Text without a number is
// 0; "1/0" is infinite.
double amountAsDouble(QStringView amount);

std::optional<Rational> toRational(QStringView amount, double scale);
std::optional<ScaledAmount> scaled(QStringView amount, double factor);
std::optional<ScaledAmount> rational(double value);

// An approximated amount as text: a fraction when its denominator may be shown, otherwise a
// decimal in the user's locale rounded to the unit's precision.
QString amountString(qint64 whole, qint64 numerator, qint64 denominator, double value, int maxDenominator,
                     bool anyFraction, double precision, bool fixedStep);

} // namespace pantry::String

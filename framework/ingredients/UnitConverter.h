#pragma once

#include "framework/ingredients/Unit.h"

#include <mutex>

namespace pantry::Parser {

// Converts amounts between US customary and metric units; also known as
// Parser::Ingredient::Unit::Converter. Two converters are equal when
// their identifiers are, so a converter kept by a recipe matches the shared one.
class UnitConverter {
public:
    class US_Metric;
    class Metric_US;

    struct Result {
        double amount;
        QString unit;
    };

    using Converter = UnitConverter;

    UnitConverter() = default;
    virtual ~UnitConverter() = default;
    UnitConverter(const UnitConverter&) = delete;
    UnitConverter& operator=(const UnitConverter&) = delete;

    virtual QString identifier() const;
    virtual QString localizedLabel(const QString& language) const;
    virtual QString localizedActionLabel() const;
    virtual Result convert(double amount, const QString& unit, const QString& language) const;

    // Every word of the units this converter handles; computed on first read.
    QSet<QString> convertables() const;
    void setConvertables(QSet<QString> words);
    bool convertable(const QSet<QString>& any) const;

    static const US_Metric& usMetric();
    static const Metric_US& metricUS();

    static QList<Ingredient::Unit> units(const Converter& supporting);
    static Result metricMass(double grams, const QString& language);
    static Result usVolume(double milliliters, const QString& language);

    friend bool operator==(const Converter& a, const Converter& b) { return a.identifier() == b.identifier(); }

private:
    mutable std::mutex mutex_;
    mutable std::optional<QSet<QString>> convertables_;
};

inline size_t qHash(const UnitConverter& converter, size_t seed = 0)
{
    return qHash(converter.identifier(), seed);
}

class UnitConverter::US_Metric final : public UnitConverter {
public:
    QString identifier() const override;
    QString localizedLabel(const QString& language) const override;
    QString localizedActionLabel() const override;
    Result convert(double amount, const QString& unit, const QString& language) const override;
};

class UnitConverter::Metric_US final : public UnitConverter {
public:
    QString identifier() const override;
    QString localizedLabel(const QString& language) const override;
    QString localizedActionLabel() const override;
    Result convert(double amount, const QString& unit, const QString& language) const override;
};

} // namespace pantry::Parser

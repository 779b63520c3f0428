#pragma once

#include "framework/text/NSRange.h"

#include <QList>
#include <QString>

namespace pantry::String {

// A cooking time written in a text: "25 minutes", "10-15 Minuten", "1 hour 20 minutes".
struct Duration {
    NSRange range;
    QString string;
    qint64 seconds = 0;
    QString format;
    QString unit;

    friend bool operator==(const Duration&, const Duration&) = default;
};

// Every cooking time of the text, in text order. The work grows linearly with the text.
QList<Duration> durations(const QString& text);

} // namespace pantry::String

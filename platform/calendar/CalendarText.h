#pragma once

// The text of a calendar file as it may be handed to the calendar library, whose time grows
// faster than the text with the parameters of one property, the length of one line and the
// number of time zones, and whose stack grows with the nesting of components.

#include <QByteArray>
#include <QString>

namespace platform::CalendarText {

// Lines longer than this are folded before parsing; folding changes no value.
inline constexpr qsizetype maxLineBytes = 4096;
// One property, all its folded lines together.
inline constexpr qsizetype maxPropertyBytes = 4 * 1024 * 1024;
inline constexpr int maxParameters = 64;
// Properties of one component, between its BEGIN and END lines and those of its parts.
inline constexpr int maxProperties = 1000;
inline constexpr int maxComponents = 50000;
inline constexpr int maxTimeZones = 1000;
inline constexpr int maxDepth = 16;

struct Bounded {
    QByteArray text;
    QString refusal; // why the text is not handed over at all; empty when it is
};

// One pass over the text, in time linear in its size.
Bounded bounded(const QByteArray& text);

} // namespace platform::CalendarText

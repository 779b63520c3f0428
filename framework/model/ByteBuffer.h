#pragma once

#include <QByteArray>

namespace pantry {

// Appends to a byte array, growing its capacity geometrically: many small appends to one
// large array stay linear in its size.
inline void appendGrowing(QByteArray& out, const char* data, qsizetype length)
{
    const qsizetype needed = out.size() + length;
    if (needed > out.capacity())
        out.reserve(qMax(needed, out.capacity() * 2 + 64));
    out.append(data, length);
}

inline void appendGrowing(QByteArray& out, char c)
{
    appendGrowing(out, &c, 1);
}

} // namespace pantry

/*
 * Collects the text and picture of marked regions into recipe fields, one call for each region.
 * The region's type picks the field and how its text is split: ingredients by lines, the other
 * lists by paragraphs. Pieces are trimmed one by one and joined again by line ends, and
 * instructions also lose their step numbers. Fields grow in the order of the calls, so the caller
 * settles the reading order.
 */
#include "app/scanner/Scan.h"

#include "app/scanner/Characters.h"
#include "app/scanner/TextUnits.h"
#include "framework/model/Whitespace.h"

namespace nimo {

using Scan = TextExtractor::Scan;
using TextType = Region::TextType;

QString Scan::trimmed(const QString& text)
{
    return pantry::Whitespace::trimmed(text, u"\u00B7\u25A1\u25A2\u2022");
}

namespace {

// Trims each piece by itself, because bullets stand at the start of every line and trimming the
// joined text would reach only its two ends.
template<class Units> QStringList trimmedPieces(const Units& units)
{
    QStringList pieces;
    for (const auto& unit : units)
        pieces.append(Scan::trimmed(unit->string()));
    return pieces;
}

bool beginsWithNumber(const QString& piece)
{
    return !piece.isEmpty() && Characters::isNumeric(Characters::firstScalar(piece));
}

QString withoutLeadingNumber(const QString& piece)
{
    qsizetype start = 0;
    for (const char32_t c : piece.toUcs4()) {
        if (!(Characters::isNumeric(c) || pantry::Whitespace::isWhitespaceOrNewline(c) || c == U'.' || c == U')'))
            break;
        // Counts UTF-16 units, which the cut below works in; a character outside the basic plane
        // takes two. "2. Stir" is cut at 3 and leaves "Stir".
        start += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return piece.mid(start);
}

// Steps lose their numbers when at least two of them are numbered; steps left empty go.
QStringList withoutNumbering(const QStringList& pieces)
{
    // "1. Chop", "2. Fry", "Serve" become "Chop", "Fry", "Serve". With a single number, as in "2
    // eggs go in", "Stir", the pieces stay as they are, since that number may be a quantity.
    if (std::count_if(pieces.begin(), pieces.end(), beginsWithNumber) < 2)
        return pieces;
    QStringList steps;
    for (const QString& piece : pieces) {
        const QString step = withoutLeadingNumber(piece);
        if (!step.isEmpty())
            steps.append(step);
    }
    return steps;
}

void append(std::optional<QString>& field, const QString& text)
{
    // The first text sets the field without a line end before it.
    field = field ? *field + QLatin1Char('\n') + text : text;
}

} // namespace

void Scan::add(const std::shared_ptr<Group>& group, TextType type)
{
    if (!group)
        return;
    switch (type) {
    case TextType::none:
        return;
    case TextType::title:
        title = title ? *title + QLatin1Char('\n') + trimmed(group->string()) : group->string();
        return;
    case TextType::description:
        append(description, trimmedPieces(group->paragraphs()).join(QLatin1Char('\n')));
        return;
    case TextType::ingredients:
        append(ingredients, trimmedPieces(group->lines()).join(QLatin1Char('\n')));
        return;
    case TextType::instructions:
        append(instructions, withoutNumbering(trimmedPieces(group->paragraphs())).join(QLatin1Char('\n')));
        return;
    case TextType::notes:
        append(notes, trimmedPieces(group->paragraphs()).join(QLatin1Char('\n')));
        return;
    case TextType::image:
        image = group->image() ? group->image()->ensureDataAvailability() : std::nullopt;
        return;
    }
}

} // namespace nimo

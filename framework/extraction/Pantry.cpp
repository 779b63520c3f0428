/*
 * Cleans a recipe's method lines into one text with a line per step or heading. Each helper takes
 * the whole list and hands on a new or changed one, and they share no state beyond the list
 * itself. A leading "#" marks a heading, and most of the later passes treat such lines apart from
 * steps. The passes build on each other, so their order matters.
 */
#include "framework/extraction/Pantry.h"

#include "framework/extraction/RecipeLines.h"

#include "framework/model/Whitespace.h"
#include "framework/text/StringHelpers.h"

#include <QRegularExpression>

namespace pantry {

namespace {

// Digits of other scripts count too; "½" and "²" do not, being of another number category.
bool isDecimalDigit(char32_t c)
{
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

bool startsWithHash(const QString& line)
{
    return line.startsWith(QLatin1Char('#'));
}

bool isNumberingCharacter(char32_t c)
{
    static const QList<uint> marks = QStringView(u".,)-–:/|\\•·").toUcs4();
    return isDecimalDigit(c) || marks.contains(uint(c));
}

// The line from the first character after its leading numbering; unchanged when it has
// no numbering or is made of nothing else.
QString withoutNumbering(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size()) {
        char32_t c = line.at(i).unicode();
        qsizetype width = 1;
        // A digit outside the basic plane takes two code units; stepping over both keeps the cut
        // from splitting a pair.
        if (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line.at(i), line.at(i + 1));
            width = 2;
        }
        if (!isNumberingCharacter(c))
            break;
        i += width;
    }
    // "1.) Mix" is cut after three characters, while "350" is numbering to its end and comes back
    // whole.
    if (i == 0 || i == line.size())
        return line;
    return line.mid(i);
}

QStringList trimmedOfDecoration(const QStringList& lines)
{
    QStringList result;
    result.reserve(lines.size());
    for (const QString& line : lines)
        result << Whitespace::trimmed(line, u"·□▢•-–<>");
    return result;
}

QStringList withoutShortLines(const QStringList& lines)
{
    QStringList result;
    for (const QString& line : lines) {
        // A line of marks alone ("* * *", ", ;") is a separator, never a step.
        if (String::hasLetterOrNumber(line) && String::graphemeCount(Whitespace::trimmed(line, u"#"), 3) >= 3)
            result << line;
    }
    return result;
}

QStringList withColonHeadings(QStringList lines)
{
    for (QString& line : lines) {
        // "Sauce:" becomes "# Sauce:", keeping its colon; a line already marked gets no second
        // "#".
        if (line.endsWith(QLatin1Char(':')) && !startsWithHash(line))
            line.prepend(QStringLiteral("# "));
    }
    return lines;
}

// A heading or a teaser ending in "..." goes when some line starts with its bare text.
QStringList withoutPrefixDuplicates(const QStringList& lines)
{
    QStringList result;
    for (const QString& line : lines) {
        if (startsWithHash(line) || line.endsWith(QStringLiteral("..."))) {
            const QString bare = Whitespace::trimmed(line, u"#.");
            // "# Sauce" goes if another line begins "Sauce the pasta". The heading cannot match
            // itself, as its own text begins with "#".
            const bool repeated = std::any_of(lines.begin(), lines.end(),
                                              [&bare](const QString& other) { return other.startsWith(bare); });
            if (repeated)
                continue;
        }
        result << line;
    }
    return result;
}

QStringList withoutNumberingWhenNumbered(QStringList lines)
{
    qsizetype numbered = 0;
    qsizetype steps = 0;
    for (const QString& line : lines) {
        if (String::leadingInteger(line) > 0)
            ++numbered;
        if (!startsWithHash(line))
            ++steps;
    }
    // More than half of the steps, rounded down, must be numbered: of five steps, two numbered
    // ones change nothing, three strip them all. This spares a method where a few lines merely
    // open with a quantity.
    if (numbered <= steps / 2)
        return lines;
    QStringList result;
    for (const QString& line : lines) {
        QString stripped = withoutNumbering(line);
        if (!Whitespace::isBlank(stripped))
            result << std::move(stripped);
    }
    return result;
}

// A step's label on a line of its own, its number before or after it, perhaps out of how many:
// "Step 2", "# Schritt 01:", "Étape 3 sur 5", "1. Schritt", "Paso 4/6".
bool isStepLabel(const QString& line)
{
    // The pattern spans the whole line, so "Step 2: Mix" stays a step. The leading class admits
    // "#" because a label ending in a colon has become a heading by now.
    static const QRegularExpression label(
        QStringLiteral("^[\\s#]*(?:\\d+\\s*[.):]?\\s*)?(?:step|stap|schritt|instruction|étape|etape|passo|paso|fase|"
                       "trin|steg|vaihe)(?:\\s*\\d+(?:\\s*(?:of|von|sur|di|de|van|af|av|/)\\s*\\d+)?)?[\\s.:)]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return label.match(line).hasMatch();
}

QStringList withoutStepLabels(const QStringList& lines)
{
    QStringList result;
    for (const QString& line : lines) {
        if (!isStepLabel(line))
            result << line;
    }
    return result;
}

QStringList withoutRepeatedHeadings(const QStringList& lines)
{
    QStringList result;
    QString lastHeading;
    bool hasHeading = false;
    for (const QString& line : lines) {
        if (startsWithHash(line)) {
            // Compared with the last heading kept, even with steps between: a second "# Sauce"
            // goes, but "# Sauce", "# Pasta", "# Sauce" all stay.
            if (hasHeading && line == lastHeading)
                continue;
            lastHeading = line;
            hasHeading = true;
        }
        result << line;
    }
    return result;
}

} // namespace

QString Pantry::instructionsText(const QStringList& lines)
{
    QStringList cleaned = trimmedOfDecoration(lines);
    cleaned = withoutShortLines(cleaned);
    // Must precede the next three passes, which tell headings by their "#".
    cleaned = withColonHeadings(std::move(cleaned));
    cleaned = withoutPrefixDuplicates(cleaned);
    cleaned = withoutNumberingWhenNumbered(std::move(cleaned));
    // Labels go before repeated headings are sought; a "# Step 2:" between two "# Sauce" lines
    // would otherwise hide the repeat.
    cleaned = withoutStepLabels(cleaned);
    cleaned = withoutRepeatedHeadings(cleaned);
    return RecipeLines::withoutRepeatedBlock(cleaned).join(QLatin1Char('\n'));
}

} // namespace pantry

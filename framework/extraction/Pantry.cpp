#include "framework/extraction/Pantry.h"

#include "framework/model/Whitespace.h"

#include <QTextBoundaryFinder>
#include <limits>

namespace pantry {

namespace {

bool isDecimalDigit(char32_t c)
{
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

bool startsWithHash(const QString& line)
{
    return line.startsWith(QLatin1Char('#'));
}

int characterCount(const QString& text, int enough)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < enough && finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The leading whole number of a line: white space, an optional sign and ASCII digits, as
// the platform's integer reading of a string takes it; 0 when there is none.
long long leadingInteger(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < line.size() && (line.at(i) == QLatin1Char('+') || line.at(i) == QLatin1Char('-'))) {
        negative = line.at(i) == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    constexpr long long limit = std::numeric_limits<long long>::max();
    for (; i < line.size(); ++i) {
        const char16_t c = line.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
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
        if (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line.at(i), line.at(i + 1));
            width = 2;
        }
        if (!isNumberingCharacter(c))
            break;
        i += width;
    }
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
        if (characterCount(Whitespace::trimmed(line, u"#"), 3) >= 3)
            result << line;
    }
    return result;
}

QStringList withColonHeadings(QStringList lines)
{
    for (QString& line : lines) {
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
        if (leadingInteger(line) > 0)
            ++numbered;
        if (!startsWithHash(line))
            ++steps;
    }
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

QStringList withoutStepLabels(const QStringList& lines)
{
    static const QStringList labels = {QStringLiteral("step"), QStringLiteral("stap"),
                                       QStringLiteral("schritt"), QStringLiteral("instruction")};
    QStringList result;
    for (const QString& line : lines) {
        const QString bare = Whitespace::trimmedWhere(line, [](char32_t c) {
            return Whitespace::isWhitespaceOrNewline(c) || c == U'#' || isDecimalDigit(c);
        });
        if (!labels.contains(bare.toLower()))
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
    cleaned = withColonHeadings(std::move(cleaned));
    cleaned = withoutPrefixDuplicates(cleaned);
    cleaned = withoutNumberingWhenNumbered(std::move(cleaned));
    cleaned = withoutStepLabels(cleaned);
    cleaned = withoutRepeatedHeadings(cleaned);
    return cleaned.join(QLatin1Char('\n'));
}

} // namespace pantry

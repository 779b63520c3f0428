// Lines into paragraphs, and a paragraph's running text.
#include "app/scanner/Characters.h"
#include "app/scanner/TextUnits.h"
#include "framework/model/Whitespace.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace nimo {

using Group = TextExtractor::Group;
using Line = TextExtractor::Line;
using Paragraph = TextExtractor::Paragraph;
using Lines = QList<std::shared_ptr<Line>>;
using Paragraphs = QList<std::shared_ptr<Paragraph>>;

namespace {

// The text without its leading numbering: numbers, punctuation and white space up to the
// first other character; unchanged when nothing else follows.
QString withoutNumbering(const QString& text)
{
    // Counted in UTF-16 units, as mid expects, and advanced by whole graphemes so that no
    // character is cut. "1. Milk" gives "Milk", while "2024" has nothing after its number and
    // stays whole.
    qsizetype start = 0;
    for (const QString& character : Characters::graphemes(text)) {
        const bool numbering = Characters::isNumeric(Characters::firstScalar(character)) ||
                               Characters::isPunctuation(character) || Characters::isWhitespaceOrNewline(character);
        if (!numbering)
            return text.mid(start);
        start += character.size();
    }
    return text;
}

bool endsSentence(const Line& line)
{
    const QString trimmed = pantry::Whitespace::trimmed(line.string());
    // An empty line gets a space as its last character, which is no terminator, so it does not end
    // a sentence.
    const char16_t last = trimmed.isEmpty() ? u' ' : trimmed.back().unicode();
    const auto& terminators = TextExtractor::sentenceTerminators;
    return std::find(terminators.begin(), terminators.end(), last) != terminators.end();
}

bool beginsWithNumber(const Line& line)
{
    return Characters::isNumeric(Characters::firstScalar(line.string()));
}

// Splits the lines into paragraphs before each line whose flag (of the pair ending in it) is set.
Paragraphs split(const Lines& lines, const QList<bool>& startsAfter, bool numbered)
{
    // Needs at least one line and one flag for each neighbouring pair. For three lines, the flags
    // false and true give a paragraph of the first two lines and one of the third.
    Paragraphs paragraphs;
    Lines current{lines.first()};
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (startsAfter[i]) {
            paragraphs.append(Paragraph::make(current, numbered));
            current = {};
        }
        current.append(lines[i + 1]);
    }
    paragraphs.append(Paragraph::make(current, numbered));
    return paragraphs;
}

} // namespace

Paragraph::Paragraph(Lines lines, QString string, Rect rect) : Unit(std::move(string), rect), lines_(std::move(lines))
{
}

// Gives null for no lines. A line with an empty string adds nothing to the text, but its rectangle
// still counts towards the paragraph's.
std::shared_ptr<Paragraph> Paragraph::make(Lines lines, bool numbered)
{
    if (lines.isEmpty())
        return nullptr;
    QString text;
    QList<Rect> rects;
    for (const auto& line : lines) {
        const QString& s = line->string();
        rects.append(line->rect());
        if (s.isEmpty())
            continue;
        // A hyphen at the line's end is taken as a divided word and dropped without a space:
        // "exam-" and "ple" give "example". After a space it is a dash and stays, so "tea -" and
        // "hot" give "tea - hot".
        if (s.endsWith(QLatin1Char('-')) && !s.endsWith(QLatin1String(" -")))
            text += QStringView(s).chopped(1);
        else
            text += s + QLatin1Char(' ');
    }
    text = pantry::Whitespace::trimmed(text);
    if (numbered)
        text = withoutNumbering(text);
    return std::make_shared<Paragraph>(std::move(lines), std::move(text), Rect::axisAligned(boundingRect(rects)));
}

// Splits after sentence ends with an unusually large gap and after short lines. Gives nullopt when
// no line ends a sentence, which differs from the empty list for no lines.
std::optional<Paragraphs> Group::sentenceParagraphs() const
{
    const Lines& all = lines();
    const qsizetype n = all.size();
    if (n == 0)
        return Paragraphs{};
    if (n == 1)
        return Paragraphs{Paragraph::make(all, false)};
    QList<bool> sentenceEnds;
    for (const auto& line : all)
        sentenceEnds.append(endsSentence(*line));
    if (!sentenceEnds.contains(true))
        return std::nullopt;

    QList<double> gaps;
    std::optional<double> largestOther;
    QList<double> sentenceGaps;
    double widths = 0;
    for (qsizetype i = 0; i < n; ++i) {
        widths += all[i]->rect().bounds().width();
        if (i == 0)
            continue;
        // Measured between the lines' middles. The entry for lines i - 1 and i lands at index i -
        // 1, which is how the last loop reads it.
        const double gap = all[i]->rect().bounds().center().y() - all[i - 1]->rect().bounds().center().y();
        gaps.append(gap);
        if (sentenceEnds[i - 1])
            sentenceGaps.append(gap);
        else
            largestOther = std::max(largestOther.value_or(gap), gap);
    }
    // A tall line followed by a small one beside it gives a gap below zero; the widest
    // other gap is then below zero too, and sentence ends with no space after them count.
    double threshold = 9999;
    // Takes the smallest sentence gap that exceeds all other gaps. With other gaps up to 0.022 and
    // sentence gaps of 0.021, 0.035 and 0.040, it is 0.035. If none qualifies, 9999 stays and only
    // short lines split.
    for (double gap : sentenceGaps)
        if (gap > largestOther.value_or(0))
            threshold = std::min(threshold, gap);
    // A line no wider than this closes its paragraph whether or not it ends a sentence: at a mean
    // width of 0.60 the limit is 0.396.
    const double shortLine = 0.66 * (widths / double(n));

    QList<bool> startsAfter;
    for (qsizetype i = 0; i + 1 < n; ++i)
        startsAfter.append(!(gaps[i] < threshold && all[i]->rect().bounds().width() > shortLine));
    return split(all, startsAfter, false);
}

Paragraphs Group::olderParagraphs() const
{
    const Lines& all = lines();
    const qsizetype n = all.size();
    if (n == 0)
        return {};
    if (n == 1)
        return {Paragraph::make(all, false)};

    QList<double> ratios;
    QList<bool> breaks;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QRectF a = all[i]->rect().bounds();
        const QRectF b = all[i + 1]->rect().bounds();
        const Rect& ra = all[i]->rect();
        const Rect& rb = all[i + 1]->rect();
        // Lines without height have no spacing to compare: they count as touching.
        const double heights = a.height() + b.height();
        ratios.append(heights > 0 ? (a.height() + (rb.topLeft.y() - ra.bottomLeft.y()) + b.height()) / heights : 1.0);
        // A break is set where the next line is indented by at least the smaller height; a line
        // starting further left sets none.
        breaks.append(std::min(a.height(), b.height()) <= b.left() - a.left());
    }
    bool numbered = false;
    QList<qsizetype> numberedLines;
    // The first line is left out of the count, so two later lines must begin with a number before
    // the text is treated as a numbered list.
    for (qsizetype i = 1; i < n; ++i)
        if (beginsWithNumber(*all[i]))
            numberedLines.append(i);
    if (numberedLines.size() >= 2) {
        double smallest = std::numeric_limits<double>::infinity();
        double largest = -smallest;
        for (qsizetype i = 1; i < n; ++i) {
            smallest = std::min(smallest, all[i]->rect().bounds().left());
            largest = std::max(largest, all[i]->rect().bounds().left());
        }
        const double middle = (smallest + largest) / 2;
        // The list replaces the indent breaks. Only numbered lines in the left half of the indents
        // start an item: with left edges from 0.10 to 0.14 the middle is 0.12, so a number at 0.14
        // continues the item above.
        for (qsizetype i = 0; i + 1 < n; ++i)
            breaks[i] = numberedLines.contains(i + 1) && all[i + 1]->rect().bounds().left() <= middle;
        numbered = true;
    }

    const qsizetype setBreaks = breaks.count(true);
    QList<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    // There are n - 1 ratios, so for an even count this picks the upper of the two middle ones.
    const double median = sorted[(n - 1) / 2];
    if (setBreaks == 0 && sorted.last() / median < 1.15)
        return {Paragraph::make(all, false)};
    // Breaks from indents or numbering settle the split alone; the spacing is compared only when
    // there are none.
    if (setBreaks > 0)
        return split(all, breaks, numbered);

    QList<double> window{median};
    QList<bool> startsAfter;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // The window holds up to three of the latest joined ratios in order of arrival, unsorted.
        // From a median of 1.2, a ratio of 1.3 joins (1.08) and becomes the reference, so 1.45
        // joins next (1.12), though against 1.2 it would not.
        const double reference = window[window.size() / 2];
        const bool joins = ratios[i] / reference < 1.15;
        // A ratio that starts a paragraph stays out of the window, so one large space does not
        // raise the reference for the following lines.
        if (joins) {
            window.append(ratios[i]);
            if (window.size() == 4)
                window.removeFirst();
        }
        startsAfter.append(!joins);
    }
    return split(all, startsAfter, numbered);
}

} // namespace nimo

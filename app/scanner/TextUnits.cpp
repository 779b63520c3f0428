/*
 * Builds the text units of a page, from a recognised line down to its words and up to groups and
 * lines. A block made from an observation keeps its reading, from which its words are boxed on
 * first request; a block built straight from a string has no reading and yields no words. Groups
 * join the text and boxes of their blocks at once, but work out subgroups, lines and paragraphs on
 * first request. The references handed out point into the unit's own kept lists and live only as
 * long as it does.
 */
#include "app/scanner/TextUnits.h"

#include "app/scanner/Characters.h"
#include "framework/model/Whitespace.h"

#include <QTextBoundaryFinder>

namespace nimo {

using TextBlock = TextExtractor::TextBlock;
using Group = TextExtractor::Group;
using Line = TextExtractor::Line;
using Rect = TextExtractor::Rect;

// The key is composed from the member string_, not from the parameter, which has been moved from
// by then; this relies on string_ being declared before key_. An e followed by a combining acute
// becomes one é in the key, while string() keeps the original spelling.
TextExtractor::Unit::Unit(QString string, Rect rect)
    : string_(std::move(string)), key_(string_.normalized(QString::NormalizationForm_C)), rect_(rect)
{
}

std::shared_ptr<TextBlock> TextBlock::make(const platform::Vision::RecognizedTextObservation& observation)
{
    const auto candidates = observation.topCandidates(1);
    if (candidates.isEmpty() || candidates.first().string().isEmpty())
        return nullptr;
    const auto& candidate = candidates.first();
    auto block = std::make_shared<TextBlock>(candidate.string(), Rect::flipped(observation.corners()));
    block->recognizedText_ = candidate;
    block->leading_ = firstCharacterUnit(candidate);
    block->trailing_ = lastCharacterUnit(candidate);
    return block;
}

const TextExtractor::TextBlocks& TextBlock::words() const
{
    if (words_)
        return *words_;
    // Filled before the early return below, so an empty result is kept too and not worked out
    // again.
    words_.emplace();
    if (!recognizedText_)
        return *words_;
    const QString& text = string();
    // Where each separator character starts, then the end of the text.
    QList<std::pair<qsizetype, qsizetype>> separators;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (pantry::Whitespace::isWhitespaceOrNewline(
                Characters::firstScalar(QStringView(text).mid(start, end - start))))
            separators.append({start, end});
        start = end;
    }
    separators.append({text.size(), text.size()});

    qsizetype wordStart = 0;
    // For "2 cloves" the pairs are (1, 2) and (8, 8), giving the words 0 to 1 and 2 to 8. A second
    // space in a row leaves wordStart equal to position, and no word is made.
    for (const auto& [position, after] : separators) {
        if (wordStart >= text.size())
            break;
        if (wordStart != position) {
            if (const auto box = recognizedText_->boundingBox(wordStart, position))
                words_->append(
                    std::make_shared<TextBlock>(text.mid(wordStart, position - wordStart), Rect::flipped(*box)));
        }
        wordStart = after;
    }
    // Marked after the loop, since the first word of the text may have had no box and been left
    // out.
    if (!words_->isEmpty())
        words_->first()->first_ = true;
    return *words_;
}

Group::Group(TextBlocks textBlocks, QString string, Rect rect)
    : Unit(std::move(string), rect), textBlocks_(std::move(textBlocks))
{
}

namespace {

// The blocks' texts joined by spaces and the upright box around them.
std::pair<QString, Rect> joined(const TextExtractor::TextBlocks& blocks)
{
    QStringList texts;
    QList<Rect> rects;
    texts.reserve(blocks.size());
    rects.reserve(blocks.size());
    for (const auto& block : blocks) {
        texts.append(block->string());
        rects.append(block->rect());
    }
    return {texts.join(QLatin1Char(' ')), Rect::axisAligned(boundingRect(rects))};
}

} // namespace

std::shared_ptr<Group> Group::make(TextBlocks textBlocks)
{
    if (textBlocks.isEmpty())
        return nullptr;
    // Has to come before the move on the next line, which takes the list away.
    auto [string, rect] = joined(textBlocks);
    return std::make_shared<Group>(std::move(textBlocks), std::move(string), rect);
}

std::shared_ptr<Group> Group::make(pantry::Image image)
{
    // Built directly because the other make() returns null for an empty list.
    auto group = std::make_shared<Group>(TextBlocks{}, QString(), Rect{});
    group->image_ = std::move(image);
    return group;
}

std::shared_ptr<Line> Line::make(TextBlocks textBlocks)
{
    if (textBlocks.isEmpty())
        return nullptr;
    auto [string, rect] = joined(textBlocks);
    return std::make_shared<Line>(std::move(textBlocks), std::move(string), rect);
}

const TextExtractor::Groups& Group::subgroups() const
{
    if (!subgroups_)
        subgroups_ = TextExtractor::groupingVersion >= 2 ? clusteredSubgroups() : olderSubgroups();
    return *subgroups_;
}

const QList<std::shared_ptr<Line>>& Group::lines() const
{
    if (!lines_)
        lines_ = TextExtractor::groupingVersion >= 2 ? chains(true) : olderLines();
    return *lines_;
}

const QList<std::shared_ptr<TextExtractor::Paragraph>>& Group::paragraphs() const
{
    if (!paragraphs_) {
        std::optional<QList<std::shared_ptr<Paragraph>>> newer;
        if (TextExtractor::groupingVersion >= 2)
            newer = sentenceParagraphs();
        // An empty list from sentenceParagraphs() is kept as the answer; only the absence of a
        // list falls back to the older way.
        paragraphs_ = newer ? std::move(*newer) : olderParagraphs();
    }
    return *paragraphs_;
}

} // namespace nimo

/*
 * Turns the pairs found by a MarkupPairs scan into linked opening and closing records and into a
 * format for each position of their content. The constructor only stores its arguments; parse()
 * does the scan, merges each group into two records, places them all in one shared block and notes
 * the content runs. The per-position formats are spelled out from those runs on first request and
 * dropped by the next parse(). Records work out their ranges on demand from their own positions
 * and their partner's. pairControlCharacters() does a similar merge for closing records handed in
 * by a caller.
 */
#include "framework/text/MarkdownParser.h"

#include "framework/text/CharacterSet.h"
#include "framework/text/MarkupPairs.h"
#include "framework/text/PlainKitScanner.h"

#include <algorithm>

namespace pantry {

using ControlCharacter = MarkdownParser::ControlCharacter;
using Record = std::shared_ptr<ControlCharacter>;

namespace {
// Tokens as shared static texts: records copy them without allocating.
QString characterText(QStringView characters)
{
    static const QString star = QStringLiteral("*"), underscore = QStringLiteral("_"), open = QStringLiteral("["),
                         close = QStringLiteral("]"), recipe = QStringLiteral("[recipe:");
    for (const QString* shared : {&star, &underscore, &open, &close, &recipe}) {
        if (*shared == characters)
            return *shared;
    }
    return characters.toString();
}

void appendPositions(QList<qsizetype>& list, qsizetype from, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        list.append(from + i);
}

QString characterText(const MarkupPairs::Characters& characters)
{
    return characterText(QStringView(characters.data(), characters.size()));
}

// The two sides of a scanned group of pairs merged into one: positions sorted, characters
// joined innermost first, the target of the innermost pair.
std::pair<ControlCharacter, ControlCharacter> mergedSides(const MarkupPairs& scanned, const MarkupPairs::Group& group,
                                                          qsizetype rangeOffset)
{
    // Pairs arrive innermost first, so the opening positions come in descending: for "**a**" they
    // are 1, 0 before the sort and 0, 1 after it. The range methods rely on first() and last()
    // being the ends.
    QList<qsizetype> openIndexes, closeIndexes;
    openIndexes.reserve(group.openCount);
    closeIndexes.reserve(group.closeCount);
    for (qsizetype i = group.begin; i < group.end; ++i) {
        const MarkupPairs::Pair& pair = scanned.pairs()[i];
        appendPositions(openIndexes, pair.open, pair.openCount());
        appendPositions(closeIndexes, pair.close, pair.closeCount);
    }
    std::sort(openIndexes.begin(), openIndexes.end());
    std::sort(closeIndexes.begin(), closeIndexes.end());
    auto link = scanned.link(group);
    // The recipe target is looked up only when there is no web link, so a record never carries
    // both.
    auto rizidodLink = link ? std::nullopt : scanned.rizidodLink(group);
    ControlCharacter open(std::move(openIndexes), characterText(scanned.openCharacters(group)),
                          ControlCharacter::Kind::open, nullptr, link, rizidodLink, rangeOffset);
    // Built second, because it moves away the targets that the opening side has just copied.
    ControlCharacter close(std::move(closeIndexes), characterText(scanned.closeCharacters(group)),
                           ControlCharacter::Kind::close, nullptr, std::move(link), std::move(rizidodLink),
                           rangeOffset);
    return {std::move(open), std::move(close)};
}
} // namespace

ControlCharacter::ControlCharacter(QList<qsizetype> indexes, QString characters, Kind kind,
                                   std::shared_ptr<ControlCharacter> associatedControlCharacter,
                                   std::optional<QString> link, std::optional<QString> rizidodLink,
                                   qsizetype rangeOffset)
    : indexes(std::move(indexes)),
      characters(std::move(characters)),
      kind(kind),
      link(std::move(link)),
      rizidodLink(std::move(rizidodLink)),
      rangeOffset(rangeOffset)
{
    // Runs in the body, once kind is set, since kind decides whether the partner is held strongly.
    // block_ is still null here, so an opening side made with a partner keeps that partner alive.
    setAssociatedControlCharacter(associatedControlCharacter);
}

// Null when no partner was set, or when a weakly held one has since been freed.
std::shared_ptr<ControlCharacter> ControlCharacter::associatedControlCharacter() const
{
    return strongPartner_ ? strongPartner_ : weakPartner_.lock();
}

void ControlCharacter::setAssociatedControlCharacter(const std::shared_ptr<ControlCharacter>& other)
{
    // The raw pointer is kept beside the owning ones so that partner() can answer without touching
    // a reference count. Both owners are cleared first, so that a change of partner leaves no old
    // one behind.
    partner_ = other.get();
    strongPartner_.reset();
    weakPartner_.reset();
    // A record that held itself or its own block would never be freed.
    const bool sharesOwner = other.get() == this || (other && block_ && other->block_ == block_);
    if (kind == Kind::open && !sharesOwner)
        strongPartner_ = other;
    else
        weakPartner_ = other;
}

const ControlCharacter* ControlCharacter::partner() const
{
    // partner_ is not cleared when a weakly held partner dies, so it may be handed out only while
    // one of the two owners still vouches for it.
    return strongPartner_ || !weakPartner_.expired() ? partner_ : nullptr;
}

// The roles follow this record's own kind; the partner's kind is not looked at. Both are null when
// there is no partner.
std::pair<const ControlCharacter*, const ControlCharacter*> ControlCharacter::sides() const
{
    const ControlCharacter* other = partner();
    if (!other)
        return {nullptr, nullptr};
    return kind == Kind::open ? std::pair{this, other} : std::pair{other, this};
}

std::optional<NSRange> ControlCharacter::controlRange() const
{
    if (indexes.isEmpty())
        return std::nullopt;
    // Takes the positions as one unbroken run: 3, 4 gives location 3 and length 2.
    return NSRange{indexes.first(), indexes.size()};
}

// From the first mark-up character to the last, both sides included. In "a **b** c" the sides are
// 2, 3 and 5, 6, which gives location 2 and length 5.
std::optional<NSRange> ControlCharacter::fullRange() const
{
    const auto [open, close] = sides();
    if (!open || open->indexes.isEmpty() || close->indexes.isEmpty())
        return std::nullopt;
    const qsizetype start = std::min(open->indexes.first(), close->indexes.first());
    const qsizetype end =
        std::max(open->indexes.first() + open->indexes.size(), close->indexes.first() + close->indexes.size());
    return NSRange{start, end - start};
}

std::optional<NSRange> ControlCharacter::contentRange() const
{
    const auto [open, close] = sides();
    if (!open || open->indexes.isEmpty() || close->indexes.isEmpty())
        return std::nullopt;
    // For "a **b** c" this gives location 4 and length 1. Unlike fullRange() it takes no minimum
    // or maximum, so the opening side has to stand before the closing one.
    const qsizetype location = open->indexes.last() + 1;
    return NSRange{location, close->indexes.first() - location};
}

std::optional<NSRange> ControlCharacter::linkUrlRange() const
{
    if (!isLink())
        return std::nullopt;
    const ControlCharacter* close = sides().second;
    // A recipe link closes with a single "]" and has no address part, so it ends here.
    if (!close || close->indexes.size() <= 2)
        return std::nullopt;
    return NSRange{close->indexes.first() + 2, close->indexes.size() - 3};
}

// Moves a range from paragraph positions to those of the surrounding text: with an offset of 20,
// location 2 becomes 22. The length stays, and an absent range stays absent.
std::optional<NSRange> ControlCharacter::adjusted(std::optional<NSRange> range) const
{
    if (range)
        range->location += rangeOffset;
    return range;
}

std::optional<NSRange> ControlCharacter::adjustedFullRange() const
{
    return adjusted(fullRange());
}

std::optional<NSRange> ControlCharacter::adjustedLinkUrlRange() const
{
    return adjusted(linkUrlRange());
}

std::optional<NSRange> ControlCharacter::adjustedControlRange() const
{
    return adjusted(controlRange());
}

std::optional<NSRange> ControlCharacter::adjustedContentRange() const
{
    return adjusted(contentRange());
}

bool ControlCharacter::isBold() const
{
    return Markers::hasBold(characters);
}

QString ControlCharacter::italicCharacter() const
{
    // A null marker has to become an empty string here, not a string holding one null character.
    const QChar marker = Markers::italic(characters);
    return marker.isNull() ? QString() : QString(marker);
}

bool ControlCharacter::isItalic() const
{
    return !Markers::italic(characters).isNull();
}

bool ControlCharacter::isLink() const
{
    return Markers::hasLink(characters);
}

// An empty result differs from an absent one: "**" leaves an empty string and "***" leaves "*",
// while a record that is not bold gives no value.
std::optional<QString> ControlCharacter::removingBold() const
{
    if (!isBold())
        return std::nullopt;
    return italicCharacter();
}

std::optional<QString> ControlCharacter::removingItalic() const
{
    if (!isItalic())
        return std::nullopt;
    if (!isBold())
        return QString();
    // The doubled marker may stand at either end of the joined characters: "***" starts with it,
    // "_**" ends with it, and both keep "**".
    if (characters.startsWith(u"**") || characters.endsWith(u"**"))
        return QStringLiteral("**");
    if (characters.startsWith(u"__") || characters.endsWith(u"__"))
        return QStringLiteral("__");
    return QString();
}

MarkdownParser::MarkdownParser(QString string, bool linksOnly, qsizetype rangeOffset)
    : string_(std::move(string)), linksOnly_(linksOnly), rangeOffset_(rangeOffset)
{
}

QString MarkdownParser::linkText(const QString& text)
{
    constexpr QChar joiningMark(0x034F);
    constexpr QChar wordJoiner(0x2060);
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        const bool markup = c == u'*' || c == u'_' || c == u'[' || c == u']';
        // Line breaks are replaced unit by unit, so the text keeps its length apart from the marks
        // added.
        escaped.append(CharacterSet::newlines().containsAll(QStringView(&c, 1)) ? QChar(u' ') : c);
        if (markup)
            escaped.append(joiningMark);
    }
    // front() and back() below need at least one character.
    if (escaped.isEmpty())
        return escaped;
    // Testing for white space without line breaks is enough, as those have already become spaces.
    const auto blank = [](QChar c) { return CharacterSet::whitespaces().containsAll(QStringView(&c, 1)); };
    // Whether the bracket at `position` of the text is one character of its own.
    // Walked as the parser walks it.
    const auto alone = [](const QString& bracketed, qsizetype position) {
        const PlainKitScanner characters(bracketed);
        // A combining accent at the start of the text would join "[" into one character of two
        // units, so its end would be 2 instead of 1 and a word joiner is needed. The second test
        // looks from behind, for a character that joins the bracket from the front.
        return characters.characterEnd(position) == position + 1 && characters.characterStart(position + 1) == position;
    };
    if (blank(escaped.front()) || !alone(QLatin1Char('[') + escaped, 0))
        escaped.prepend(wordJoiner);
    // Tested apart from the front, so a text of one blank gets a word joiner on both sides.
    if (blank(escaped.back()) || !alone(escaped + QLatin1Char(']'), escaped.size()))
        escaped.append(wordJoiner);
    return escaped;
}

QList<Record> MarkdownParser::makePairs(std::vector<Sides> pairs)
{
    if (pairs.empty())
        return {};
    // The vector has its final size before addresses into it are taken; growing it later would
    // leave every record pointing at freed memory.
    const auto block = std::make_shared<std::vector<Sides>>(std::move(pairs));
    QList<Record> opens;
    opens.reserve(block->size());
    for (auto& [open, close] : *block) {
        // Both marks must be set before the partners are. They tell
        // setAssociatedControlCharacter() that the two share an owner, so each refers to the other
        // weakly and the block can be freed.
        open.block_ = close.block_ = block.get();
        // Points at one side but shares ownership of the whole block, so any one record keeps all
        // its siblings alive.
        Record openSide(block, &open);
        const Record closeSide(block, &close);
        open.setAssociatedControlCharacter(closeSide);
        close.setAssociatedControlCharacter(openSide);
        opens.append(std::move(openSide));
    }
    return opens;
}

void MarkdownParser::parse()
{
    const MarkupPairs scanned(string_, linksOnly_);
    std::vector<Sides> pairs;
    pairs.reserve(scanned.groups().size());
    // Clears what an earlier parse left, including the formats already spelled out.
    formatRuns_.clear();
    formatIndexes_.reset();
    // The records keep the order in which the scan lists its groups; nothing sorts them here.
    for (const MarkupPairs::Group& group : scanned.groups()) {
        pairs.push_back(mergedSides(scanned, group, rangeOffset_));
        // Has to read the opening side now, before makePairs() takes the vector over.
        addFormatRun(pairs.back().first, group.openEnd, group.closeStart);
    }
    groups_ = makePairs(std::move(pairs));
}

void MarkdownParser::addFormatRun(const ControlCharacter& open, qsizetype contentStart, qsizetype contentEnd)
{
    const bool bold = open.isBold(), italic = open.isItalic(), link = open.isLink();
    if (contentEnd <= contentStart || (!bold && !italic && !link))
        return;
    // Keeps runs inside the string. The end is clamped from the start upwards, so no run gets a
    // negative length.
    const qsizetype start = std::clamp<qsizetype>(contentStart, 0, string_.size());
    const qsizetype end = std::clamp<qsizetype>(contentEnd, start, string_.size());
    formatRuns_.append({start, end, bold, italic, link});
}

// Fills the cache although it is const, so a first call must not run on two threads at once. The
// reference holds only until the next parse().
const QList<MarkdownParser::FormatIndex>& MarkdownParser::formatIndexes() const
{
    if (!formatIndexes_)
        computeFormatIndexes();
    return *formatIndexes_;
}

QList<Record> MarkdownParser::pairControlCharacters(const QList<Record>& closing) const
{
    // Each group is a run [begin, end) of the closing records, innermost pair first.
    QList<std::pair<qsizetype, qsizetype>> groups;
    groups.reserve(closing.size());
    const ControlCharacter *previous = nullptr, *previousPartner = nullptr;
    for (qsizetype i = 0; i < closing.size(); ++i) {
        const ControlCharacter* record = closing[i].get();
        const ControlCharacter* partner = record->partner();
        // Records without a living partner or without positions are dropped; the code below can
        // then dereference partner() and call first() freely.
        if (!partner || partner->indexes.isEmpty() || record->indexes.isEmpty())
            continue;
        // Joins a pair that wraps the previous one with nothing between. In "**a**" the closing
        // records 3 and 4 have partners 1 and 0: 0 is 1 - 1 and 4 is 3 + 1. The input must list
        // inner pairs before outer ones. The last test refuses to join across a dropped record,
        // which would otherwise fall inside the run.
        const bool joins = previous && partner->indexes.last() == previousPartner->indexes.last() - 1 &&
                           record->indexes.first() == previous->indexes.first() + 1 && groups.last().second == i;
        if (joins)
            groups.last().second = i + 1;
        else
            groups.append({i, i + 1});
        previous = record;
        previousPartner = partner;
    }

    // A lone pair keeps its records as they are; merged pairs are made after the walk, and
    // stand in the list as null until then.
    QList<Record> merged;
    merged.reserve(groups.size());
    std::vector<Sides> made;
    for (const auto& [begin, end] : groups) {
        const ControlCharacter& innermost = *closing[begin];
        merged.append(end - begin == 1 ? innermost.associatedControlCharacter() : nullptr);
        if (end - begin == 1)
            continue;
        // Positions are sorted below, but characters stay innermost first and do not line up with
        // them: "_*a*_" has opening positions 0, 1 and the characters "*_" on both sides.
        QList<qsizetype> openIndexes, closeIndexes;
        QString openCharacters, closeCharacters;
        for (qsizetype i = begin; i < end; ++i) {
            const ControlCharacter& close = *closing[i];
            const ControlCharacter& open = *close.partner();
            openIndexes.append(open.indexes);
            openCharacters += open.characters;
            closeIndexes.append(close.indexes);
            closeCharacters += close.characters;
        }
        std::sort(openIndexes.begin(), openIndexes.end());
        std::sort(closeIndexes.begin(), closeIndexes.end());
        // Only the innermost pair's target survives the merge.
        const std::optional<QString> link = innermost.link;
        const std::optional<QString> rizidodLink = link ? std::nullopt : innermost.rizidodLink;
        made.emplace_back(ControlCharacter(openIndexes, openCharacters, ControlCharacter::Kind::open, nullptr, link,
                                           rizidodLink, rangeOffset_),
                          ControlCharacter(closeIndexes, closeCharacters, ControlCharacter::Kind::close, nullptr, link,
                                           rizidodLink, rangeOffset_));
    }
    // Called once with all merged pairs, so they share one block. Lone pairs always have a record
    // by now, so the nulls left in the list match these results one for one, in order.
    const QList<Record> madeOpens = makePairs(std::move(made));
    auto next = madeOpens.begin();
    for (Record& record : merged) {
        if (!record)
            record = *next++;
    }
    // Records a caller made may start at the same position: keep their order.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Record& a, const Record& b) { return a->indexes.first() < b->indexes.first(); });
    return merged;
}

void MarkdownParser::computeFormatIndexes() const
{
    // Where each run starts and ends, swept in order: nested pairs over a long paragraph
    // cost no more than the positions they cover.
    struct Event {
        qsizetype position;
        int bold, italic, link;
    };
    QList<Event> events;
    events.reserve(formatRuns_.size() * 2);
    // Each run adds to its counters at the start and takes the same away at the end, so
    // overlapping runs of one format add up and do not cancel each other.
    for (const FormatRun& run : formatRuns_) {
        events.append({run.start, run.bold, run.italic, run.link});
        events.append({run.end, -run.bold, -run.italic, -run.link});
    }
    // Events at one position leave no positions between them, so their order does not matter.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.position < b.position; });
    // In "**a*b*c**" bold covers 2 to 7 and italic 4 to 5, ends excluded. The spans are 2 to 4
    // bold, 4 to 5 both, 5 to 7 bold, so the inner markers at 3 and 5 count as bold too. The loop
    // stops before the last event, after which all counters are back at zero.
    const auto sweep = [&](auto&& span) {
        int bold = 0, italic = 0, link = 0;
        for (qsizetype i = 0; i + 1 < events.size(); ++i) {
            bold += events[i].bold;
            italic += events[i].italic;
            link += events[i].link;
            if (bold > 0 || italic > 0 || link > 0)
                span(events[i].position, events[i + 1].position, FormatIndex{0, bold > 0, italic > 0, link > 0});
        }
    };
    // A first sweep only counts positions, so that the list is allocated once at its exact size.
    qsizetype count = 0;
    sweep([&](qsizetype from, qsizetype to, const FormatIndex&) { count += to - from; });
    QList<FormatIndex> formats;
    formats.reserve(count);
    sweep([&](qsizetype from, qsizetype to, FormatIndex format) {
        // The format is passed by value, so its index can serve as the loop counter.
        for (format.index = from; format.index < to; ++format.index)
            formats.append(format);
    });
    formatIndexes_ = std::move(formats);
}

namespace NSAttributedString::Key {
const QString& nimoLink()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QString key = QStringLiteral("NimoLink");
    return key;
}

const QString& nimoUrl()
{
    static const QString key = QStringLiteral("NimoUrl");
    return key;
}
} // namespace NSAttributedString::Key

} // namespace pantry

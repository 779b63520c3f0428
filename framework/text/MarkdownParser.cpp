#include "framework/text/MarkdownParser.h"

#include "framework/text/CharacterSet.h"
#include "framework/text/PlainKitScanner.h"

#include <algorithm>

namespace pantry {

using ControlCharacter = MarkdownParser::ControlCharacter;
using Record = std::shared_ptr<ControlCharacter>;

namespace {
// A recipe link's opening side covers "[recipe:".
constexpr qsizetype kRecipeOpeningLength = 8;
constexpr qsizetype kBasePairLimit = 10000;
const QString kRecipePrefix = QStringLiteral("recipe:");

// Tokens as shared static texts: records copy them without allocating.
const QString& tokenText(QChar token)
{
    static const QString star = QStringLiteral("*"), underscore = QStringLiteral("_"), open = QStringLiteral("["),
                         close = QStringLiteral("]");
    return token == u'*' ? star : token == u'_' ? underscore : token == u'[' ? open : close;
}

const CharacterSet& markupSet(bool linksOnly)
{
    static const CharacterSet full(u"*_[]");
    static const CharacterSet links(u"[]");
    return linksOnly ? links : full;
}

const CharacterSet& urlSet()
{
    static const CharacterSet set = CharacterSet::whitespacesAndNewlines().united(CharacterSet(u")")).inverted();
    return set;
}

bool isBlank(QStringView character)
{
    return CharacterSet::whitespacesAndNewlines().containsAll(character);
}

QList<qsizetype> positions(qsizetype from, qsizetype count)
{
    QList<qsizetype> list;
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        list.append(from + i);
    return list;
}
} // namespace

ControlCharacter::ControlCharacter(QList<qsizetype> indexes, QString characters, Kind kind,
                                   std::shared_ptr<ControlCharacter> associatedControlCharacter,
                                   std::optional<QString> link, std::optional<QString> rizidodLink,
                                   qsizetype rangeOffset)
    : indexes(std::move(indexes)), characters(std::move(characters)), kind(kind), link(std::move(link)),
      rizidodLink(std::move(rizidodLink)), rangeOffset(rangeOffset)
{
    setAssociatedControlCharacter(associatedControlCharacter);
}

std::shared_ptr<ControlCharacter> ControlCharacter::associatedControlCharacter() const
{
    return strongPartner_ ? strongPartner_ : weakPartner_.lock();
}

void ControlCharacter::setAssociatedControlCharacter(const std::shared_ptr<ControlCharacter>& other)
{
    strongPartner_.reset();
    weakPartner_.reset();
    if (kind == Kind::open)
        strongPartner_ = other;
    else
        weakPartner_ = other;
}

std::pair<const ControlCharacter*, const ControlCharacter*> ControlCharacter::sides() const
{
    const auto partner = associatedControlCharacter();
    if (!partner)
        return {nullptr, nullptr};
    const ControlCharacter* other = partner.get();
    return kind == Kind::open ? std::pair{this, other} : std::pair{other, this};
}

std::optional<NSRange> ControlCharacter::controlRange() const
{
    if (indexes.isEmpty())
        return std::nullopt;
    return NSRange{indexes.first(), indexes.size()};
}

std::optional<NSRange> ControlCharacter::fullRange() const
{
    const auto [open, close] = sides();
    if (!open || open->indexes.isEmpty() || close->indexes.isEmpty())
        return std::nullopt;
    const qsizetype start = std::min(open->indexes.first(), close->indexes.first());
    const qsizetype end = std::max(open->indexes.first() + open->indexes.size(),
                                   close->indexes.first() + close->indexes.size());
    return NSRange{start, end - start};
}

std::optional<NSRange> ControlCharacter::contentRange() const
{
    const auto [open, close] = sides();
    if (!open || open->indexes.isEmpty() || close->indexes.isEmpty())
        return std::nullopt;
    const qsizetype location = open->indexes.last() + 1;
    return NSRange{location, close->indexes.first() - location};
}

std::optional<NSRange> ControlCharacter::linkUrlRange() const
{
    if (!isLink())
        return std::nullopt;
    const ControlCharacter* close = sides().second;
    if (!close || close->indexes.size() <= 2)
        return std::nullopt;
    return NSRange{close->indexes.first() + 2, close->indexes.size() - 3};
}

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
    for (qsizetype i = 1; i < characters.size(); ++i) {
        if (characters[i] == characters[i - 1] && (characters[i] == u'*' || characters[i] == u'_'))
            return true;
    }
    return false;
}

QString ControlCharacter::italicCharacter() const
{
    const QChar marker = italicMarker();
    return marker.isNull() ? QString() : QString(marker);
}

QChar ControlCharacter::italicMarker() const
{
    QChar pending;
    for (QChar c : characters) {
        if (c != u'*' && c != u'_')
            continue;
        if (pending.isNull())
            pending = c;
        else if (pending == c)
            pending = QChar();
        else
            break;
    }
    return pending;
}

bool ControlCharacter::isItalic() const
{
    return !italicMarker().isNull();
}

bool ControlCharacter::isLink() const
{
    return characters.contains(u'[') || characters.contains(u']');
}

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

void MarkdownParser::parse()
{
    struct Opening {
        qsizetype position;
        QChar token;
    };
    PlainKitScanner scanner(string_);
    const CharacterSet& markup = markupSet(linksOnly_);
    const QStringView tokens = linksOnly_ ? QStringView(u"[]") : QStringView(u"*_[]");
    // Openings become records only once they pair; the opening sides live here until merged.
    QList<Opening> stack;
    QList<Record> closing, paired;
    // Most paragraphs hold a handful of pairs: start with room for them.
    closing.reserve(16);
    paired.reserve(16);
    // Hostile paragraphs with millions of pairs would need far more memory than text: past
    // this many pairs the rest of the paragraph stays plain text.
    const qsizetype pairLimit = kBasePairLimit + string_.size() / 64;
    std::pair<qsizetype, qsizetype> urlRun{-1, -2};

    while (!scanner.isAtEnd() && closing.size() < pairLimit) {
        const QStringView precedingText = scanner.scanUpToCharacters(markup).value_or(QStringView());
        if (scanner.isAtEnd())
            break;
        const qsizetype runStart = scanner.scanLocation;
        const bool closeAfterBlank = runStart > 0 && isBlank(scanner.characterAt(scanner.characterStart(runStart)));
        qsizetype runEnd = runStart;
        while (runEnd < scanner.endIndex() && markup.containsAll(scanner.characterAt(runEnd)))
            runEnd = scanner.characterEnd(runEnd);
        scanner.scanLocation = runEnd;
        const auto after = scanner.currentCharacter();
        bool closeAllowed = !closeAfterBlank;
        const bool openAllowed = !after || !isBlank(*after);
        scanner.scanLocation = runStart;

        while (true) {
            const qsizetype p = scanner.scanLocation;
            // A token is one mark-up character standing alone, not joined by marks.
            if (scanner.isAtEnd() || !tokens.contains(string_[p]) || scanner.characterEnd(p) != p + 1)
                break;
            const QChar token = string_[p];
            scanner.scanLocation = p + 1;
            const bool closes = closeAllowed && !stack.isEmpty() &&
                                (stack.last().token == u'[' ? token == u']'
                                                            : token != u'[' && token == stack.last().token);
            if (!closes) {
                if (openAllowed) {
                    stack.append({p, token});
                    closeAllowed = false;
                }
                continue;
            }
            const Opening top = stack.takeLast();
            closeAllowed = true;
            auto pair = [&](QList<qsizetype> openIndexes, QString openCharacters, QList<qsizetype> closeIndexes,
                            std::optional<QString> link, std::optional<QString> rizidodLink) {
                auto open = std::make_shared<ControlCharacter>(std::move(openIndexes), std::move(openCharacters),
                                                               ControlCharacter::Kind::open, nullptr, link,
                                                               rizidodLink, rangeOffset_);
                auto close = std::make_shared<ControlCharacter>(std::move(closeIndexes), tokenText(token),
                                                                ControlCharacter::Kind::close, open, std::move(link),
                                                                std::move(rizidodLink), rangeOffset_);
                open->setAssociatedControlCharacter(close);
                paired.append(std::move(open));
                closing.append(std::move(close));
            };
            if (token != u']') {
                pair({top.position}, tokenText(top.token), {p}, std::nullopt, std::nullopt);
                continue;
            }
            const qsizetype afterBracket = scanner.scanLocation;
            if (scanner.scanString(u"(")) {
                const qsizetype urlStart = scanner.scanLocation;
                // A run of URL characters ends in the same place from anywhere inside it; a
                // bracket that stays literal sends the scan back into it, so remember that end.
                if (urlStart < urlRun.first || urlStart > urlRun.second) {
                    while (!scanner.isAtEnd() && urlSet().containsAll(*scanner.currentCharacter()))
                        scanner.scanLocation = scanner.characterEnd(scanner.scanLocation);
                    urlRun = {urlStart, scanner.scanLocation};
                }
                scanner.scanLocation = urlRun.second;
                const qsizetype urlEnd = scanner.scanLocation;
                if (scanner.scanString(u")")) {
                    QList<qsizetype> indexes{p};
                    indexes.append(positions(afterBracket, scanner.scanLocation - afterBracket));
                    pair({top.position}, tokenText(top.token), std::move(indexes), string_.mid(urlStart, urlEnd - urlStart),
                         std::nullopt);
                    continue;
                }
            }
            if (precedingText.startsWith(kRecipePrefix) &&
                String::characterCount(precedingText) > kRecipePrefix.size()) {
                const QStringView title = precedingText.mid(kRecipePrefix.size());
                std::optional<QString> target;
                if (title.isValidUtf16())
                    target = kRecipePrefix + QString::fromLatin1(title.toUtf8().toBase64());
                pair(positions(top.position, kRecipeOpeningLength), QStringLiteral("[recipe:"), {p}, std::nullopt,
                     target);
                continue;
            }
            scanner.scanLocation = afterBracket;
        }
    }
    groups_ = pairControlCharacters(closing);
    formatIndexes_.reset();
}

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
        // The caller holds the opening records: a plain pointer to each partner serves here.
        const ControlCharacter* partner = record->associatedControlCharacter().get();
        if (!partner || partner->indexes.isEmpty() || record->indexes.isEmpty())
            continue;
        const bool joins = previous && partner->indexes.last() == previousPartner->indexes.last() - 1 &&
                           record->indexes.first() == previous->indexes.first() + 1 && groups.last().second == i;
        if (joins)
            groups.last().second = i + 1;
        else
            groups.append({i, i + 1});
        previous = record;
        previousPartner = partner;
    }

    QList<Record> merged;
    merged.reserve(groups.size());
    for (const auto& [begin, end] : groups) {
        const Record& innermost = closing[begin];
        if (end - begin == 1) {
            // A lone pair keeps its records as they are.
            merged.append(innermost->associatedControlCharacter());
            continue;
        }
        QList<qsizetype> openIndexes, closeIndexes;
        QString openCharacters, closeCharacters;
        for (qsizetype i = begin; i < end; ++i) {
            const Record& close = closing[i];
            const Record open = close->associatedControlCharacter();
            openIndexes.append(open->indexes);
            openCharacters += open->characters;
            closeIndexes.append(close->indexes);
            closeCharacters += close->characters;
        }
        std::sort(openIndexes.begin(), openIndexes.end());
        std::sort(closeIndexes.begin(), closeIndexes.end());
        const std::optional<QString> link = innermost->link;
        const std::optional<QString> rizidodLink = link ? std::nullopt : innermost->rizidodLink;
        auto close = std::make_shared<ControlCharacter>(closeIndexes, closeCharacters, ControlCharacter::Kind::close,
                                                        nullptr, link, rizidodLink, rangeOffset_);
        auto open = std::make_shared<ControlCharacter>(openIndexes, openCharacters, ControlCharacter::Kind::open, close,
                                                       link, rizidodLink, rangeOffset_);
        close->setAssociatedControlCharacter(open);
        merged.append(open);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Record& a, const Record& b) { return a->indexes.first() < b->indexes.first(); });
    return merged;
}

void MarkdownParser::computeFormatIndexes() const
{
    // Where each pair's content starts and ends, swept in order: nested pairs over a long
    // paragraph cost no more than the positions they cover.
    struct Event {
        qsizetype position;
        int bold, italic, link;
    };
    QList<Event> events;
    events.reserve(groups_.size() * 2);
    for (const Record& open : groups_) {
        const auto content = open->contentRange();
        if (!content || content->length <= 0)
            continue;
        const int bold = open->isBold(), italic = open->isItalic(), link = open->isLink();
        if (!bold && !italic && !link)
            continue;
        const qsizetype start = std::clamp<qsizetype>(content->location, 0, string_.size());
        const qsizetype end = std::clamp<qsizetype>(content->end(), start, string_.size());
        events.append({start, bold, italic, link});
        events.append({end, -bold, -italic, -link});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.position < b.position; });
    QList<FormatIndex> formats;
    int bold = 0, italic = 0, link = 0;
    for (qsizetype i = 0; i < events.size(); ++i) {
        bold += events[i].bold;
        italic += events[i].italic;
        link += events[i].link;
        const qsizetype next = i + 1 < events.size() ? events[i + 1].position : events[i].position;
        if (bold > 0 || italic > 0 || link > 0) {
            for (qsizetype position = events[i].position; position < next; ++position)
                formats.append({position, bold > 0, italic > 0, link > 0});
        }
    }
    formatIndexes_ = std::move(formats);
}

namespace NSAttributedString::Key {
const QString& nimoLink()
{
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

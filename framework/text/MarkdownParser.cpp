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
const QString kRecipePrefix = QStringLiteral("recipe:");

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
    return characters.contains(u"**") || characters.contains(u"__");
}

QString ControlCharacter::italicCharacter() const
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
    return pending.isNull() ? QString() : QString(pending);
}

bool ControlCharacter::isItalic() const
{
    return !italicCharacter().isEmpty();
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
    PlainKitScanner scanner(string_);
    const CharacterSet& markup = markupSet(linksOnly_);
    const QStringView tokens = linksOnly_ ? QStringView(u"[]") : QStringView(u"*_[]");
    QList<Record> stack;
    QList<Record> closing;
    // The scan's opening records stay alive until they are merged.
    QList<Record> opened;

    while (!scanner.isAtEnd()) {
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
            QString token;
            for (QChar candidate : tokens) {
                if (scanner.scanString(QStringView(&candidate, 1))) {
                    token = candidate;
                    break;
                }
            }
            if (token.isEmpty())
                break;
            const Record top = stack.isEmpty() ? nullptr : stack.last();
            const bool closes = closeAllowed && top &&
                                (top->characters == u"[" ? token == u"]" : token != u"[" && token == top->characters);
            if (!closes) {
                if (openAllowed) {
                    auto record = std::make_shared<ControlCharacter>(QList<qsizetype>{p}, token,
                                                                     ControlCharacter::Kind::open, nullptr,
                                                                     std::nullopt, std::nullopt, rangeOffset_);
                    stack.append(record);
                    opened.append(record);
                    closeAllowed = false;
                }
                continue;
            }
            stack.removeLast();
            closeAllowed = true;
            auto close = [&](QList<qsizetype> indexes) {
                auto record = std::make_shared<ControlCharacter>(std::move(indexes), token,
                                                                 ControlCharacter::Kind::close, top, std::nullopt,
                                                                 std::nullopt, rangeOffset_);
                top->setAssociatedControlCharacter(record);
                closing.append(record);
                return record;
            };
            if (token != u"]") {
                close({p});
                continue;
            }
            const qsizetype afterBracket = scanner.scanLocation;
            if (scanner.scanString(u"(")) {
                const qsizetype urlStart = scanner.scanLocation;
                while (!scanner.isAtEnd() && urlSet().containsAll(*scanner.currentCharacter()))
                    scanner.scanLocation = scanner.characterEnd(scanner.scanLocation);
                const qsizetype urlEnd = scanner.scanLocation;
                if (scanner.scanString(u")")) {
                    QList<qsizetype> indexes{p};
                    indexes.append(positions(afterBracket, scanner.scanLocation - afterBracket));
                    auto record = close(std::move(indexes));
                    record->link = string_.mid(urlStart, urlEnd - urlStart);
                    top->link = record->link;
                    continue;
                }
            }
            if (precedingText.startsWith(kRecipePrefix) &&
                String::characterCount(precedingText) > kRecipePrefix.size()) {
                auto record = close({p});
                top->indexes = positions(top->indexes.first(), kRecipeOpeningLength);
                top->characters = QStringLiteral("[recipe:");
                const QStringView title = precedingText.mid(kRecipePrefix.size());
                if (title.isValidUtf16()) {
                    record->rizidodLink = kRecipePrefix + QString::fromLatin1(title.toUtf8().toBase64());
                    top->rizidodLink = record->rizidodLink;
                }
                continue;
            }
            scanner.scanLocation = afterBracket;
        }
    }
    groups_ = pairControlCharacters(closing);
    computeFormatIndexes();
}

QList<Record> MarkdownParser::pairControlCharacters(const QList<Record>& closing) const
{
    QList<QList<Record>> groups;
    for (const Record& record : closing) {
        const Record partner = record->associatedControlCharacter();
        if (!partner || partner->indexes.isEmpty() || record->indexes.isEmpty())
            continue;
        if (!groups.isEmpty()) {
            const Record& previous = groups.last().last();
            const Record previousPartner = previous->associatedControlCharacter();
            if (partner->indexes.last() == previousPartner->indexes.last() - 1 &&
                record->indexes.first() == previous->indexes.first() + 1) {
                groups.last().append(record);
                continue;
            }
        }
        groups.append({record});
    }

    QList<Record> merged;
    merged.reserve(groups.size());
    for (const QList<Record>& group : groups) {
        QList<qsizetype> openIndexes, closeIndexes;
        QString openCharacters, closeCharacters;
        for (const Record& close : group) {
            const Record open = close->associatedControlCharacter();
            openIndexes.append(open->indexes);
            openCharacters += open->characters;
            closeIndexes.append(close->indexes);
            closeCharacters += close->characters;
        }
        std::sort(openIndexes.begin(), openIndexes.end());
        std::sort(closeIndexes.begin(), closeIndexes.end());
        const Record& innermost = group.first();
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

void MarkdownParser::computeFormatIndexes()
{
    // Counts of the pairs that start and end at each position, summed in one sweep, so that
    // nested pairs over a long paragraph cost no more than its length.
    struct Delta {
        int bold = 0, italic = 0, link = 0;
    };
    QList<Delta> deltas(string_.size() + 1);
    for (const Record& open : groups_) {
        const auto content = open->contentRange();
        if (!content || content->length <= 0)
            continue;
        const int bold = open->isBold(), italic = open->isItalic(), link = open->isLink();
        if (!bold && !italic && !link)
            continue;
        const qsizetype start = std::clamp<qsizetype>(content->location, 0, string_.size());
        const qsizetype end = std::clamp<qsizetype>(content->end(), start, string_.size());
        deltas[start].bold += bold;
        deltas[start].italic += italic;
        deltas[start].link += link;
        deltas[end].bold -= bold;
        deltas[end].italic -= italic;
        deltas[end].link -= link;
    }
    formatIndexes_.clear();
    Delta running;
    for (qsizetype i = 0; i < string_.size(); ++i) {
        running.bold += deltas[i].bold;
        running.italic += deltas[i].italic;
        running.link += deltas[i].link;
        if (running.bold > 0 || running.italic > 0 || running.link > 0)
            formatIndexes_.append({i, running.bold > 0, running.italic > 0, running.link > 0});
    }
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

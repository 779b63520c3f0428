#include "framework/text/MarkupPairs.h"

#include "framework/text/CharacterSet.h"
#include "framework/text/PlainKitScanner.h"

#include <algorithm>

namespace pantry {

namespace {
constexpr qsizetype kBasePairLimit = 10000;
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

// Where a run of URL characters ends is the same from anywhere inside it; a bracket that
// stays literal sends the scan back into a run already walked, so the last end is kept.
class UrlRuns {
public:
    qsizetype end(PlainKitScanner& scanner)
    {
        const qsizetype start = scanner.scanLocation;
        if (start < start_ || start > end_) {
            while (!scanner.isAtEnd() && urlSet().containsAll(scanner.characterAt(scanner.scanLocation)))
                scanner.scanLocation = scanner.characterEnd(scanner.scanLocation);
            start_ = start;
            end_ = scanner.scanLocation;
        }
        return end_;
    }

private:
    qsizetype start_ = -1;
    qsizetype end_ = -2;
};

struct Opening {
    qsizetype position;
    QChar token;
};

// The pair a "]" at `p` makes with the opening on top of the stack: a web link when "(url)"
// follows at once, else a recipe link when the text before the run names one. Without
// either, none, and the scanner goes back to just after the "]"; a recipe link leaves it
// where the look for a URL stopped.
std::optional<MarkupPairs::Pair> linkPair(PlainKitScanner& scanner, UrlRuns& urlRuns, const Opening& top, qsizetype p,
                                          QStringView precedingText)
{
    using Kind = MarkupPairs::Pair::Kind;
    const qsizetype afterBracket = scanner.scanLocation;
    if (scanner.scanString(u"(")) {
        const qsizetype urlStart = scanner.scanLocation;
        const qsizetype urlEnd = urlRuns.end(scanner);
        scanner.scanLocation = urlEnd;
        if (scanner.scanString(u")"))
            return MarkupPairs::Pair{Kind::webLink, top.token,        top.position, p, scanner.scanLocation - p,
                                     urlStart,      urlEnd - urlStart};
    }
    if (precedingText.startsWith(kRecipePrefix) && String::characterCount(precedingText) > kRecipePrefix.size()) {
        const qsizetype titleStart = precedingText.data() - scanner.string().constData() + kRecipePrefix.size();
        return MarkupPairs::Pair{
            Kind::recipeLink, top.token, top.position, p, 1, titleStart, precedingText.size() - kRecipePrefix.size()};
    }
    scanner.scanLocation = afterBracket;
    return std::nullopt;
}
} // namespace

QStringView MarkupPairs::Pair::openCharacters() const
{
    return kind == Kind::recipeLink ? QStringView(u"[recipe:") : QStringView(&token, 1);
}

MarkupPairs::MarkupPairs(const QString& paragraph, bool linksOnly) : paragraph_(paragraph)
{
    scan(linksOnly);
    group();
}

QStringView MarkupPairs::target(const Pair& pair) const
{
    return QStringView(paragraph_).mid(pair.targetStart, pair.targetLength);
}

MarkupPairs::Characters MarkupPairs::openCharacters(const Group& group) const
{
    Characters characters;
    for (qsizetype i = group.begin; i < group.end; ++i) {
        const QStringView open = pairs_[i].openCharacters();
        characters.append(open.data(), open.size());
    }
    return characters;
}

MarkupPairs::Characters MarkupPairs::closeCharacters(const Group& group) const
{
    Characters characters;
    for (qsizetype i = group.begin; i < group.end; ++i)
        characters.append(pairs_[i].closeToken());
    return characters;
}

std::optional<QString> MarkupPairs::link(const Group& group) const
{
    const Pair& innermost = pairs_[group.begin];
    if (innermost.kind != Pair::Kind::webLink)
        return std::nullopt;
    return target(innermost).toString();
}

std::optional<QString> MarkupPairs::rizidodLink(const Group& group) const
{
    return rizidodLink(pairs_[group.begin]);
}

std::optional<QString> MarkupPairs::rizidodLink(const Pair& pair) const
{
    const QStringView title = target(pair);
    if (pair.kind != Pair::Kind::recipeLink || !title.isValidUtf16())
        return std::nullopt;
    const QByteArray base64 = title.toUtf8().toBase64();
    QString target;
    target.reserve(kRecipePrefix.size() + base64.size());
    target.append(kRecipePrefix).append(QLatin1StringView(base64));
    return target;
}

void MarkupPairs::scan(bool linksOnly)
{
    PlainKitScanner scanner(paragraph_);
    // Read through a view: indexing the text itself would detach it from the scanner's copy.
    const QStringView text(paragraph_);
    const CharacterSet& markup = markupSet(linksOnly);
    const auto isToken = [linksOnly](QChar c) {
        return c == u'[' || c == u']' || (!linksOnly && (c == u'*' || c == u'_'));
    };
    QVarLengthArray<Opening, 32> stack;
    UrlRuns urlRuns;
    // Hostile paragraphs with millions of pairs would need far more memory than text: past
    // this many pairs the rest of the paragraph stays plain text.
    const qsizetype pairLimit = kBasePairLimit + paragraph_.size() / 64;

    while (!scanner.isAtEnd() && pairs_.size() < pairLimit) {
        const QStringView precedingText = scanner.scanUpToCharacters(markup).value_or(QStringView());
        if (scanner.isAtEnd())
            break;
        const qsizetype runStart = scanner.scanLocation;
        const bool closeAfterBlank = runStart > 0 && isBlank(scanner.characterAt(scanner.characterStart(runStart)));
        qsizetype runEnd = runStart;
        while (runEnd < scanner.endIndex() && markup.containsAll(scanner.characterAt(runEnd)))
            runEnd = scanner.characterEnd(runEnd);
        const bool openAllowed = runEnd == scanner.endIndex() || !isBlank(scanner.characterAt(runEnd));
        bool closeAllowed = !closeAfterBlank;

        while (true) {
            const qsizetype p = scanner.scanLocation;
            // A token is one mark-up character standing alone, not joined by marks.
            if (scanner.isAtEnd() || !isToken(text[p]) || scanner.characterEnd(p) != p + 1)
                break;
            const QChar token = text[p];
            scanner.scanLocation = p + 1;
            const bool closes =
                closeAllowed && !stack.isEmpty() &&
                (stack.last().token == u'[' ? token == u']' : token != u'[' && token == stack.last().token);
            if (!closes) {
                if (openAllowed) {
                    stack.append({p, token});
                    closeAllowed = false;
                }
                continue;
            }
            const Opening top = stack.last();
            stack.removeLast();
            closeAllowed = true;
            if (token != u']')
                pairs_.append({Pair::Kind::emphasis, top.token, top.position, p});
            else if (const auto link = linkPair(scanner, urlRuns, top, p, precedingText))
                pairs_.append(*link);
        }
    }
}

void MarkupPairs::group()
{
    qsizetype begin = 0;
    for (qsizetype i = 1; i <= pairs_.size(); ++i) {
        // A pair merges with the one before when it sits directly around it.
        const Pair* pair = i < pairs_.size() ? &pairs_[i] : nullptr;
        const Pair& previous = pairs_[i - 1];
        const bool joins = pair && pair->open + pair->openCount() == previous.open + previous.openCount() - 1 &&
                           pair->close == previous.close + 1;
        if (!joins) {
            groups_.append(extent(begin, i));
            begin = i;
        }
    }
    // No two groups start at the same position: each opening token belongs to one pair.
    std::sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) { return a.openStart < b.openStart; });
}

MarkupPairs::Group MarkupPairs::extent(qsizetype begin, qsizetype end) const
{
    Group group{begin, end, pairs_[begin].open, 0, 0, pairs_[begin].close, 0};
    for (qsizetype i = begin; i < end; ++i) {
        const Pair& pair = pairs_[i];
        group.openStart = std::min(group.openStart, pair.open);
        group.openCount += pair.openCount();
        group.openEnd = std::max(group.openEnd, pair.open + pair.openCount());
        group.closeStart = std::min(group.closeStart, pair.close);
        group.closeCount += pair.closeCount;
    }
    return group;
}

namespace Markers {
bool hasBold(QStringView characters)
{
    for (qsizetype i = 1; i < characters.size(); ++i) {
        if (characters[i] == characters[i - 1] && (characters[i] == u'*' || characters[i] == u'_'))
            return true;
    }
    return false;
}

QChar italic(QStringView characters)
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

bool hasLink(QStringView characters)
{
    return std::any_of(characters.begin(), characters.end(), [](QChar c) { return c == u'[' || c == u']'; });
}
} // namespace Markers

} // namespace pantry

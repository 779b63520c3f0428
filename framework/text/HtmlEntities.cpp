/*
 * Turns HTML character references into characters. decodingEntities cuts the text at ampersands
 * and semicolons and passes each candidate to decoded, which tries the name table first, then
 * hexadecimal, then decimal, and hands back its input when all three fail. Names can be looked up
 * in two ways over the same generated table: through a hash built from it, or by binary search for
 * callers that hold plain bytes.
 */
#include "framework/text/HtmlEntities.h"

#include "framework/text/HtmlEntityTable.h"
#include "framework/text/PlainKitScanner.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace pantry::String {

namespace {
constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isTrimmed(QChar c)
{
    return c == u'&' || c == u'#' || c == u';';
}

int digitValue(char16_t c, int base)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (base == 16 && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (base == 16 && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// What a numeric reference stands for: a code point, the replacement character for numbers
// that name no character, or nothing when the text is no number at all.
std::optional<char32_t> numericReference(QStringView digits, int base)
{
    // One leading sign is accepted: "+65" reads as 65, "-65" is refused, and "-0" counts as zero.
    // A sign with nothing after it is no number.
    qsizetype i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == u'+' || digits[i] == u'-')) {
        negative = digits[i] == u'-';
        ++i;
    }
    if (i == digits.size())
        return std::nullopt;
    quint64 value = 0;
    bool tooLarge = false;
    for (; i < digits.size(); ++i) {
        const int digit = digitValue(digits[i].unicode(), base);
        if (digit < 0)
            return std::nullopt;
        // Adding stops once the value passes 0x10FFFF, so it can't overflow however many digits
        // follow. The loop still runs to the end, because a later character that is no digit makes
        // the whole text no number.
        if (!tooLarge)
            value = value * base + digit;
        tooLarge = tooLarge || value > 0x10FFFF;
    }
    if (negative && value != 0)
        return std::nullopt;
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacementCharacter;
    return char32_t(value);
}

QString fromCodePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}
} // namespace

const QHash<QString, char32_t>& namedCharacterReferences()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        t.reserve(qsizetype(detail::kNamedReferenceCount));
        for (std::size_t i = 0; i < detail::kNamedReferenceCount; ++i)
            t.insert(QString::fromLatin1(detail::kNamedReferences[i].name), detail::kNamedReferences[i].codePoint);
        return t;
    }();
    return table;
}

std::optional<char32_t> namedCharacterReference(std::string_view name)
{
    // The generated table is sorted by name in byte order.
    const auto* begin = detail::kNamedReferences;
    const auto* end = begin + detail::kNamedReferenceCount;
    const auto* found =
        std::lower_bound(begin, end, name, [](const detail::NamedReference& entry, std::string_view key) {
            return std::string_view(entry.name) < key;
        });
    // The search gives the first entry not less than the name, which may be a different name or
    // the end, so equality must be checked.
    if (found == end || std::string_view(found->name) != name)
        return std::nullopt;
    return found->codePoint;
}

QString decoded(QStringView reference)
{
    // Marks are stripped from both ends: "&#233;" leaves "233" and "&#xE9;" leaves "xE9". From
    // "&;" nothing is left, and the input comes back unchanged.
    qsizetype start = 0, end = reference.size();
    while (start < end && isTrimmed(reference[start]))
        ++start;
    while (end > start && isTrimmed(reference[end - 1]))
        --end;
    const QStringView body = reference.mid(start, end - start);
    // No name is longer than 32 characters; longer bodies skip the lookup.
    if (body.size() <= 32) {
        const auto& table = namedCharacterReferences();
        auto found = table.constFind(body.toString());
        if (found != table.constEnd())
            return fromCodePoint(*found);
    }
    if (body.size() > 1 && body[0] == u'x') {
        // For "xE9" the digits are E and 9, so 14 * 16 + 9 = 233.
        if (auto c = numericReference(body.mid(1), 16))
            return fromCodePoint(*c);
    }
    if (auto c = numericReference(body, 10))
        return fromCodePoint(*c);
    return reference.toString();
}

QString decodingEntities(const QString& text)
{
    PlainKitScanner scanner(text);
    QString result;
    result.reserve(text.size());
    while (!scanner.isAtEnd()) {
        if (auto before = scanner.scanUpToString(u"&"))
            result.append(*before);
        if (scanner.isAtEnd())
            break;
        const QStringView candidate = scanner.scanUpToString(u";").value_or(QStringView());
        // The candidate still begins with its ampersand. Putting the semicolon back lets decoded
        // return an unknown reference exactly as it was written; without a semicolon the rest is
        // copied as it stands.
        if (scanner.scanString(u";"))
            result.append(decoded(candidate.toString() + u';'));
        else
            result.append(candidate);
    }
    return result;
}

} // namespace pantry::String

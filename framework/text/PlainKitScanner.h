#pragma once

#include "framework/text/CharacterSet.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

namespace pantry {

class CharacterBoundaries;

// Forward-only scanner over one text. Positions are UTF-16 indices into `string()`, always on
// character (grapheme cluster) boundaries when the scanner moved them itself. Comparisons
// ignore case, use no locale and treat canonically equivalent sequences as equal.
//
// The texts returned are views into `string()`: they stay valid as long as the scanner does.
class PlainKitScanner {
public:
    explicit PlainKitScanner(QString string);
    ~PlainKitScanner();
    PlainKitScanner(const PlainKitScanner&) = delete;
    PlainKitScanner& operator=(const PlainKitScanner&) = delete;

    const QString& string() const { return string_; }
    qsizetype endIndex() const { return endIndex_; }

    // Callers may assign a remembered location back to undo a tentative sequence.
    qsizetype scanLocation = 0;
    // Kept for callers; no operation consults them.
    bool caseSensitive = false;
    std::optional<CharacterSet> charactersToBeSkipped;

    bool isAtEnd() const { return scanLocation >= endIndex_; }

    std::optional<QStringView> currentCharacter() const;
    std::optional<QStringView> scanUpToCharacters(const CharacterSet& set);
    std::optional<QStringView> scanString(QStringView text);
    std::optional<QStringView> scanUpToString(QStringView text);

    // Character walking for callers that scan on their own: the end of the character that
    // starts at `position`, and the start of the one that ends at `position`.
    qsizetype characterEnd(qsizetype position) const;
    qsizetype characterStart(qsizetype position) const;
    QStringView characterAt(qsizetype position) const;

private:
    // Past the characters from `position` on that are one code unit each and not in the set.
    qsizetype skipLoneNonMembers(const CharacterSet& set, qsizetype position) const;
    bool isBoundary(qsizetype position) const;
    CharacterBoundaries& characters() const;
    std::optional<qsizetype> matchEnd(qsizetype position, QStringView folded, qsizetype characters) const;

    QString string_;
    qsizetype endIndex_ = 0;
    mutable std::unique_ptr<CharacterBoundaries> characters_;
};

namespace String {
// The number of characters (grapheme clusters) of a text.
qsizetype characterCount(QStringView text);
// Canonical caseless form: equal for texts that match ignoring case and canonical equivalence.
QString caselessCanonical(QStringView text);
} // namespace String

} // namespace pantry

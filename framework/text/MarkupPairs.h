#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <optional>

namespace pantry {

// The mark-up pairs of one paragraph as plain positions into it. MarkdownParser builds its
// shared records from these; the HTML rendering reads them as they are, so that rendering a
// paragraph allocates nothing per pair.
class MarkupPairs {
public:
    struct Pair {
        enum class Kind : quint8 { emphasis, webLink, recipeLink };
        Kind kind = Kind::emphasis;
        // The opening token. An emphasis closes with the same token, a link with "]" (which
        // may also have been the opening token).
        QChar token;
        qsizetype open = 0;
        qsizetype close = 0;
        // The close side of a web link covers "](url)", every other close side one token.
        qsizetype closeCount = 1;
        // The URL of a web link or the title of a recipe link.
        qsizetype targetStart = 0;
        qsizetype targetLength = 0;

        // A recipe link's open side covers "[recipe:".
        qsizetype openCount() const { return kind == Kind::recipeLink ? 8 : 1; }
        // A view into this pair for a lone token.
        QStringView openCharacters() const;
        QChar closeToken() const { return kind == Kind::emphasis ? token : QChar(u']'); }
    };

    // Pairs [begin, end) of pairs() that sit directly inside one another and so merge into
    // one, innermost first, with the extent of the merged sides. A side counts every position
    // of its pairs, so a recipe link nested in another counts shared positions twice.
    struct Group {
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype openStart = 0;
        qsizetype openCount = 0;
        // Past the last position of the open side: where the content starts.
        qsizetype openEnd = 0;
        qsizetype closeStart = 0;
        qsizetype closeCount = 0;
    };
    using Characters = QVarLengthArray<QChar, 16>;

    MarkupPairs(const QString& paragraph, bool linksOnly);

    // In the order their close sides were found.
    const QVarLengthArray<Pair, 16>& pairs() const { return pairs_; }
    // By the first position of their open side.
    const QVarLengthArray<Group, 16>& groups() const { return groups_; }

    // A merged pair's link comes from its innermost pair only.
    std::optional<QString> link(const Group& group) const;
    // "recipe:" and the Base64 text of the title's UTF-8; absent when the title is not valid UTF-16.
    std::optional<QString> rizidodLink(const Group& group) const;
    // The same for one pair, absent unless it is a recipe link.
    std::optional<QString> rizidodLink(const Pair& pair) const;
    QStringView target(const Pair& pair) const;
    // The characters of the merged sides, joined innermost first.
    Characters openCharacters(const Group& group) const;
    Characters closeCharacters(const Group& group) const;

private:
    void scan(bool linksOnly);
    void group();
    Group extent(qsizetype begin, qsizetype end) const;

    QString paragraph_;
    QVarLengthArray<Pair, 16> pairs_;
    QVarLengthArray<Group, 16> groups_;
};

namespace Markers {
// Bold: a doubled "*" or "_".
bool hasBold(QStringView characters);
// "*", "_" or a null character: the emphasis marker left once doubled markers cancel out.
QChar italic(QStringView characters);
bool hasLink(QStringView characters);
} // namespace Markers

} // namespace pantry

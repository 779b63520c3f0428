/*
 * Turns parsed ingredient lines into HTML list items and headings, grouped into lists. For each
 * line, the Markdown markers are found again, tags are collected by position, and characters are
 * blanked or swapped one for one in a copy of the line. Positions therefore stay valid until the
 * final rendering encodes the text and joins the tags in. Stored ranges count from the start of
 * the whole text, while the parser's groups and the tag positions count from the start of the
 * line.
 */
#include "framework/ingredients/IngredientsHtml.h"

#include "framework/ingredients/IngredientReader.h"
#include "framework/text/MarkdownParser.h"
#include "framework/text/MarkupHtml.h"
#include "framework/text/StringHelpers.h"

#include <QMap>
#include <QSet>

namespace pantry::Parser {

namespace {

// Tags to put at positions of the line. They are kept apart from the line's own text and
// only joined after that text is encoded, so nothing the line holds can become a tag.
class Insertions {
public:
    // Replaces whatever is already at the position, so links must be set before other tags are
    // opened or closed there.
    void set(qsizetype at, QString tag) { map_[at] = std::move(tag); }
    // Prepending here and appending in close makes a later tag wrap an earlier one with the same
    // bounds: sub then strong gives <strong><sub>2</sub></strong>.
    void open(qsizetype at, const QString& tag) { map_[at].prepend(tag); }
    void close(qsizetype at, const QString& tag) { map_[at].append(tag); }

    QString render(const QString& working) const
    {
        QString out;
        qsizetype from = 0;
        // Encodes the text between two tag positions and drops NULs, which mark hidden characters.
        const auto flush = [&](qsizetype to) {
            out += String::htmlEncoded(QStringView(working).sliced(from, to - from)).remove(QChar(0));
            from = to;
        };
        // Keys come in ascending order, so the slice length is never negative. A key equal to the
        // size is valid, as a tag may close at the line's end.
        for (auto it = map_.cbegin(); it != map_.cend(); ++it) {
            if (it.key() < 0 || it.key() > working.size())
                continue;
            flush(it.key());
            out += it.value();
        }
        flush(working.size());
        return out;
    }

private:
    QMap<qsizetype, QString> map_;
};

void addRangeTags(Insertions& insertions, const QList<NSRange>& ranges, qsizetype base, const QString& tag)
{
    // A range listed twice in one call would otherwise get its tags doubled.
    QSet<QPair<qsizetype, qsizetype>> seen;
    for (const auto& r : ranges) {
        if (seen.contains({r.location, r.length}))
            continue;
        seen.insert({r.location, r.length});
        insertions.open(r.location - base, u'<' + tag + u'>');
        insertions.close(r.end() - base, u"</"_qs + tag + u'>');
    }
}

} // namespace

std::optional<QString> Ingredient::html() const
{
    if (String::trimmed(string).isEmpty())
        return std::nullopt;
    // A line without a known location is treated as starting at 0.
    const qsizetype base = range.location == NSNotFound ? 0 : range.location;
    MarkdownParser parser(string, true, base);
    parser.parse();

    Insertions insertions;
    const QList<qsizetype> hidden = displayHiddenIndexes();
    std::optional<NSRange> comment = commentRange;
    for (const auto& group : parser.controlCharacterGroups()) {
        const auto partner = group->associatedControlCharacter();
        if (partner && !group->indexes.isEmpty() && !partner->indexes.isEmpty()) {
            // A comment starting inside a marker pair loses its italics. With base 100 and single
            // markers at 4 and 12, the span is 104 up to but excluding 113, so a comment at 106 is
            // dropped.
            const qsizetype start = std::min(group->indexes.first(), partner->indexes.first());
            const qsizetype end = std::max(group->indexes.first() + group->indexes.size(),
                                           partner->indexes.first() + partner->indexes.size());
            if (comment && comment->location >= start + base && comment->location < end + base)
                comment.reset();
        }
        const auto content = group->contentRange();
        const std::optional<QString> target = group->link ? group->link : group->rizidodLink;
        if (content && target && String::isLinkableTarget(*target)) {
            // Tags bypass the encoding in render, so the target is encoded here.
            insertions.set(content->location, u"<a href=\""_qs + String::xmlEncoded(*target) + u"\">"_qs);
            insertions.set(content->end(), u"</a>"_qs);
        }
    }

    QString working = string;
    for (const qsizetype index : std::as_const(hidden)) {
        if (index - base >= 0 && index - base < working.size())
            working[index - base] = QChar(0);
    }
    // Runs after the hiding step, so an index in both lists shows the fraction slash.
    for (const qsizetype index : fractionSlashIndexes) {
        if (index - base >= 0 && index - base < working.size())
            working[index - base] = QChar(0x2044);
    }
    addRangeTags(insertions, subscriptRanges, base, u"sub"_qs);
    addRangeTags(insertions, superscriptRanges, base, u"sup"_qs);
    addRangeTags(insertions, amountRanges, base, u"strong"_qs);
    addRangeTags(insertions, unitRanges, base, u"strong"_qs);
    if (comment) {
        insertions.open(comment->location - base, u"<i>"_qs);
        insertions.close(comment->end() - base, u"</i>"_qs);
    }

    const QString tag = String::trimmed(string).startsWith(u'#') ? u"h3"_qs : u"li"_qs;
    return u'<' + tag + u" itemprop=\"recipeIngredient\">"_qs + insertions.render(working) + u"</"_qs + tag + u'>';
}

// Returns positions in the whole text, unsorted and possibly repeated, which is harmless to html()
// because it only overwrites characters.
QList<qsizetype> Ingredient::displayHiddenIndexes() const
{
    const qsizetype base = range.location == NSNotFound ? 0 : range.location;
    MarkdownParser parser(string, true, base);
    parser.parse();
    QList<qsizetype> hidden = hiddenIndexes;
    for (const auto& group : parser.controlCharacterGroups()) {
        for (const qsizetype index : group->indexes)
            hidden.append(base + index);
        if (const auto partner = group->associatedControlCharacter())
            for (const qsizetype index : partner->indexes)
                hidden.append(base + index);
    }
    return hidden;
}

// Item, item, heading, item gives a list of two, the heading, then a list of one. Blank entries
// are skipped without closing the open list.
QString Ingredients::html() const
{
    QString out;
    bool inList = false;
    for (const auto& entry : entries) {
        const auto element = entry.html();
        if (!element)
            continue;
        if (element->startsWith(u"<li")) {
            if (!inList)
                out += u"<ul>"_qs;
            inList = true;
        } else if (element->startsWith(u"<h")) {
            if (inList)
                out += u"</ul>"_qs;
            inList = false;
        } else {
            continue;
        }
        out += *element;
    }
    if (inList)
        out += u"</ul>"_qs;
    return out;
}

} // namespace pantry::Parser

namespace pantry::String {

Parser::Ingredients ingredients(const QString& text)
{
    return Parser::Ingredients(ingredientsList(text));
}

QString ingredientsHtml(const QString& text)
{
    return ingredients(text).html();
}

} // namespace pantry::String

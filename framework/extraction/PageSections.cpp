#include "framework/extraction/PageSections.h"

#include "framework/extraction/MLUtils.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace pantry {

namespace {

enum class Kind { none, ingredients, instructions, after };

// The section names of the published word lists, in the lower case headings are compared in,
// but for those that as often head something else on a page ("Description", "Guide",
// "Technique", "Process").
QSet<QString> publishedNames(const QMap<QString, QStringList>& titles)
{
    static const QSet<QString> vague = {"descrizione", "toelichting", "guide", "guida", "gids", "guía", "guiden",
                                        "technique", "tecnica", "techniek", "técnica", "teknik", "process",
                                        "processus", "proceso", "execution", "making", "guidelines", "assembling"};
    QSet<QString> names;
    for (const QStringList& language : titles) {
        for (const QString& title : language) {
            const QString name = title.toLower().replace(QChar(0x2019), QLatin1Char('\''));
            if (!vague.contains(name))
                names.insert(name);
        }
    }
    return names;
}

// Headings are compared in lower case, without a colon or a note in parentheses at their end.
const QSet<QString>& ingredientHeadings()
{
    static const QSet<QString> names = QSet<QString>{
        "ingredients",   "ingredient list", "ingredient",    "what you need", "what you'll need", "what you will need",
        "you will need", "you'll need",     "ingrediënten",  "ingredienten",  "benodigdheden",    "zutaten",
        "ingrédients",   "ingredienti",     "ingredientes"} + publishedNames(MLUtil::ingredientSectionTitles());
    return names;
}

const QSet<QString>& instructionHeadings()
{
    static const QSet<QString> names = QSet<QString>{
        "method",       "directions",  "direction",  "instructions",     "instruction",   "preparation",
        "steps",        "how to make", "how to make it", "how to cook", "cooking instructions", "bereiding",
        "bereidingswijze", "werkwijze", "zubereitung", "anleitung",     "préparation",   "étapes",
        "preparazione", "procedimento", "preparación", "elaboración"} +
        publishedNames(MLUtil::instructionsSectionTitles());
    return names;
}

// What follows a recipe on its page.
const QRegularExpression& afterHeading()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(nutrition|nutritional|notes?|tips?|reviews?|comments?|related|more |you (may|might) also|"
                       "about |share|storage|faq|nährwerte|tipps?|valeurs nutritionnelles|valori nutrizionali|"
                       "voedingswaarde)"));
    return pattern;
}

QString headingName(const QString& text)
{
    static const QRegularExpression ending(QStringLiteral("\\s*(\\([^()]*\\))?\\s*:?\\s*$"));
    return text.trimmed().toLower().remove(ending);
}

// The rank of a heading element, 1 to 6; 7 for a heading in a block of text ("Method" in a
// bold paragraph); none for a block that is no heading.
std::optional<int> rank(const PantryDataItem& item, Kind kind)
{
    const QString tag = item.path.section(QLatin1Char('/'), -1);
    if (tag.size() == 2 && tag.startsWith(QLatin1Char('h')) && tag[1] >= QLatin1Char('1') && tag[1] <= QLatin1Char('6'))
        return tag[1].digitValue();
    if (kind == Kind::ingredients || kind == Kind::instructions)
        return 7;
    return std::nullopt;
}

Kind kindOfLine(const QString& line)
{
    if (line.size() > 40 || line.contains(QLatin1Char('\n')))
        return Kind::none;
    const QString name = headingName(line);
    if (ingredientHeadings().contains(name))
        return Kind::ingredients;
    if (instructionHeadings().contains(name))
        return Kind::instructions;
    if (afterHeading().match(name).hasMatch())
        return Kind::after;
    return Kind::none;
}

Kind kindOf(const PantryDataItem& item)
{
    return kindOfLine(item.text);
}

bool opensASection(const QString& line)
{
    const Kind kind = kindOfLine(line.trimmed());
    return kind == Kind::ingredients || kind == Kind::instructions;
}

// The blocks after the heading at `start` that belong to it, up to `limit`.
PageSections::Range section(const QList<PantryDataItem>& items, qsizetype start, int headingRank, qsizetype limit)
{
    qsizetype end = start + 1;
    for (; end < limit; ++end) {
        const Kind kind = kindOf(items[end]);
        const auto itemRank = rank(items[end], kind);
        if (!itemRank)
            continue;
        if (kind != Kind::none || *itemRank <= headingRank || (headingRank == 7 && *itemRank < 7))
            break;
    }
    return {start + 1, end};
}

struct Heading {
    Kind kind;
    qsizetype position;
};

// The heading of higher rank just above a recipe's first section, after the one before it.
std::optional<QString> recipeTitle(const QList<PantryDataItem>& items, qsizetype from, qsizetype to, int sectionRank)
{
    for (qsizetype position = to - 1; position >= from; --position) {
        const auto itemRank = rank(items[position], Kind::none);
        if (itemRank && *itemRank < sectionRank)
            return items[position].text;
    }
    return std::nullopt;
}

// A block whose lines name its sections ("Zutaten:" over the lines of a forum post, a page laid
// out in one table) parted into its headings and the lines under each. A heading parted from a
// block holds no more than the rest of that block: the block's end is its section's limit.
struct Parted {
    QList<PantryDataItem> items;
    QHash<qsizetype, qsizetype> limits;
};

Parted partedAtHeadings(const QList<PantryDataItem>& blocks)
{
    Parted parted;
    parted.items.reserve(blocks.size());
    for (const auto& block : blocks) {
        const QStringList lines = block.text.split(QLatin1Char('\n'));
        if (lines.size() < 2 || std::none_of(lines.begin(), lines.end(), opensASection)) {
            parted.items.append(block);
            continue;
        }
        QList<qsizetype> headings;
        QStringList run;
        const auto flush = [&] {
            if (!run.isEmpty())
                parted.items.append({block.classes, run.join(QLatin1Char('\n')), block.path});
            run.clear();
        };
        for (const QString& line : lines) {
            if (!opensASection(line)) {
                run.append(line);
                continue;
            }
            flush();
            headings.append(parted.items.size());
            parted.items.append({block.classes, line, block.path});
        }
        flush();
        for (const qsizetype heading : headings)
            parted.limits.insert(heading, parted.items.size());
    }
    return parted;
}

} // namespace

PageSections PageSections::of(const QList<PantryDataItem>& blocks)
{
    Parted parted = partedAtHeadings(blocks);
    PageSections sections;
    sections.items = std::move(parted.items);
    const QList<PantryDataItem>& items = sections.items;
    const auto& limits = parted.limits;
    QList<Heading> headings;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Kind kind = kindOf(items[i]);
        if (kind == Kind::ingredients || kind == Kind::instructions)
            headings.append({kind, i});
    }
    const auto range = [&](const Heading& heading) {
        return section(items, heading.position, *rank(items[heading.position], heading.kind),
                       limits.value(heading.position, items.size()));
    };
    if (headings.size() == 2 && headings[0].kind != headings[1].kind) {
        const bool ingredientsFirst = headings[0].kind == Kind::ingredients;
        sections.recipes.append({std::nullopt, range(headings[ingredientsFirst ? 0 : 1]),
                                 range(headings[ingredientsFirst ? 1 : 0])});
        return sections;
    }
    // Several recipes: ingredients then method, in turn; anything else says nothing sure.
    if (headings.size() < 4 || headings.size() % 2 != 0)
        return sections;
    qsizetype previous = 0;
    for (qsizetype i = 0; i < headings.size(); i += 2) {
        if (headings[i].kind != Kind::ingredients || headings[i + 1].kind != Kind::instructions) {
            sections.recipes.clear();
            return sections;
        }
        const int sectionRank = *rank(items[headings[i].position], Kind::ingredients);
        sections.recipes.append({recipeTitle(items, previous, headings[i].position, sectionRank), range(headings[i]),
                                 range(headings[i + 1])});
        previous = headings[i + 1].position + 1;
    }
    return sections;
}

} // namespace pantry

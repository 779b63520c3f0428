#include "framework/extraction/PageSections.h"

#include <QRegularExpression>
#include <QSet>

namespace pantry {

namespace {

enum class Kind { none, ingredients, instructions, after };

// Headings are compared in lower case, without a colon or a note in parentheses at their end.
const QSet<QString>& ingredientHeadings()
{
    static const QSet<QString> names = {
        "ingredients",   "ingredient list", "ingredient",    "what you need", "what you'll need", "what you will need",
        "you will need", "you'll need",     "ingrediënten",  "ingredienten",  "benodigdheden",    "zutaten",
        "ingrédients",   "ingredienti",     "ingredientes"};
    return names;
}

const QSet<QString>& instructionHeadings()
{
    static const QSet<QString> names = {
        "method",       "directions",  "direction",  "instructions",     "instruction",   "preparation",
        "steps",        "how to make", "how to make it", "how to cook", "cooking instructions", "bereiding",
        "bereidingswijze", "werkwijze", "zubereitung", "anleitung",     "préparation",   "étapes",
        "preparazione", "procedimento", "preparación", "elaboración"};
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

Kind kindOf(const PantryDataItem& item)
{
    if (item.text.size() > 40 || item.text.contains(QLatin1Char('\n')))
        return Kind::none;
    const QString name = headingName(item.text);
    if (ingredientHeadings().contains(name))
        return Kind::ingredients;
    if (instructionHeadings().contains(name))
        return Kind::instructions;
    if (afterHeading().match(name).hasMatch())
        return Kind::after;
    return Kind::none;
}

// The blocks after the heading at `start` that belong to it.
PageSections::Range section(const QList<PantryDataItem>& items, qsizetype start, int headingRank)
{
    qsizetype end = start + 1;
    for (; end < items.size(); ++end) {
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

} // namespace

PageSections PageSections::of(const QList<PantryDataItem>& items)
{
    QList<Heading> headings;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Kind kind = kindOf(items[i]);
        if (kind == Kind::ingredients || kind == Kind::instructions)
            headings.append({kind, i});
    }
    const auto range = [&](const Heading& heading) {
        return section(items, heading.position, *rank(items[heading.position], heading.kind));
    };
    PageSections sections;
    if (headings.size() == 2 && headings[0].kind != headings[1].kind) {
        const bool ingredientsFirst = headings[0].kind == Kind::ingredients;
        sections.recipes.append({std::nullopt, range(headings[ingredientsFirst ? 0 : 1]),
                                 range(headings[ingredientsFirst ? 1 : 0])});
        return sections;
    }
    // Several recipes: ingredients then method, in turn; anything else says nothing sure.
    if (headings.size() < 4 || headings.size() % 2 != 0)
        return {};
    qsizetype previous = 0;
    for (qsizetype i = 0; i < headings.size(); i += 2) {
        if (headings[i].kind != Kind::ingredients || headings[i + 1].kind != Kind::instructions)
            return {};
        const int sectionRank = *rank(items[headings[i].position], Kind::ingredients);
        sections.recipes.append({recipeTitle(items, previous, headings[i].position, sectionRank), range(headings[i]),
                                 range(headings[i + 1])});
        previous = headings[i + 1].position + 1;
    }
    return sections;
}

} // namespace pantry

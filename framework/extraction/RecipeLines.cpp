#include "framework/extraction/RecipeLines.h"

#include "framework/ingredients/IngredientReader.h"

#include <QRegularExpression>
#include <algorithm>

namespace pantry::RecipeLines {

namespace {

constexpr auto caseless = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// The lines of a group that follow its name and show it is one: ingredients with amounts.
constexpr qsizetype linesAfterAName = 2;

// A short name that opens a group: a word or three with a capital, no number, no remark.
constexpr qsizetype wordsOfAName = 3;

bool sameLine(const QString& a, const QString& b)
{
    return a.simplified().compare(b.simplified(), Qt::CaseInsensitive) == 0;
}

bool isHeading(const QString& line)
{
    return line.startsWith(QLatin1Char('#'));
}

// "For the filling", "Für den Mürbeteig", "Pour le glaçage", "Per la crema", "Voor de saus",
// "To serve", and the numbered parts of a list ("Group 1", "Teil 2").
bool namesASection(const QString& line)
{
    static const QRegularExpression numbered(
        QStringLiteral("^(?:group|part|set|stage|gruppe|teil|groupe|partie|gruppo|parte|groep|deel)\\s*\\d{1,2}:?$"),
        caseless);
    if (numbered.match(line.trimmed()).hasMatch())
        return true;
    static const QRegularExpression name(
        QStringLiteral("^(?:(?:for|für|pour|per|voor|para|til|för)\\s+(?:(?:the|den|die|das|dem|der|le|la|les|il|lo|"
                       "gli|de|het|el|los|las|a|an)\\s+|l['’]\\s*)?[^\\d,;:()\\s][^\\d,;:()]{0,40}|to serve|for serving|"
                       "zum servieren|pour servir|per servire|para servir|om te serveren)$"),
        caseless);
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= 6 && name.match(line).hasMatch();
}

bool isShortName(const QString& line)
{
    static const QRegularExpression name(QStringLiteral("^\\p{Lu}[\\p{L}'’&\\- ]*$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= wordsOfAName && name.match(line).hasMatch();
}

bool hasAmount(const QString& line)
{
    return !String::ingredientsList(line).value(0).amountRanges.isEmpty();
}

// The short names without an amount that open every group of a list of several groups,
// each over lines with amounts; none unless the list opens with a group.
QList<qsizetype> groupNames(const QStringList& lines)
{
    QList<qsizetype> names;
    qsizetype groups = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isHeading(lines[i])) {
            ++groups;
            continue;
        }
        if (!isShortName(lines[i]) || hasAmount(lines[i]))
            continue;
        bool opens = true;
        for (qsizetype k = 1; opens && k <= linesAfterAName; ++k)
            opens = i + k < lines.size() && !isHeading(lines[i + k]) && hasAmount(lines[i + k]);
        if (opens) {
            names.append(i);
            ++groups;
        }
    }
    const bool opensWithAGroup = !lines.isEmpty() && (isHeading(lines.first()) || names.value(0, -1) == 0);
    return groups >= 2 && opensWithAGroup ? names : QList<qsizetype>();
}

enum class Nutrition { none, claim, fact, ambiguousFact };

// What a line of a product's nutrition panel is: a claim, a fact of a nutrient only a panel
// lists, or a fact of salt or sugar, which a list of ingredients may write the same way
// ("Sugar 100g").
Nutrition nutritionOf(const QString& line)
{
    static const QRegularExpression claim(
        QStringLiteral("^(?:(?:naturally|a|an|good|great|excellent|very)\\s+)*(?:(?:high|low|rich|reduced)\\s+in|"
                       "sources?\\s+of|free\\s+from|no\\s+added|suitable\\s+for\\s+(?:vegetarians|vegans|coeliacs)|"
                       "reich\\s+an|quelle\\s+von|riche\\s+en|source\\s+de|ricco\\s+di|fonte\\s+di)\\b|"
                       "\\b(?:contributes?\\s+to\\s+(?:the\\s+)?normal|helps?\\s+(?:to\\s+)?maintain\\s+normal)\\b|"
                       // A health claim's wording: what a nutrient does for the "normal" working of
                       // the body ("supports the normal working of", "is needed for normal").
                       "\\b(?:contribut(?:es|ing)\\s+to|plays?\\s+a\\s+(?:part|role)\\s+in|has\\s+a\\s+role\\s+in|"
                       "supports?|is\\s+(?:needed|necessary|important)\\s+for)\\b[^.]*\\bnormal\\b|"
                       "^\\d+\\s+of\\s+your\\s+5\\s+a\\s+day\\b|"
                       "^(?:gluten|dairy|lactose|nut|egg|soya?)[\\s-]free$"),
        caseless);
    static const QRegularExpression panel(
        QStringLiteral("^(?:typical\\s+values|nutrition(?:al)?\\s+(?:information|facts|values)|per\\s+100\\s?(?:g|ml))\\b"),
        caseless);
    static const QRegularExpression fact(
        QStringLiteral("^(of\\s+which\\s+)?(energy|fat|saturates|saturated\\s+fat|carbohydrates?|sugars?|fibre|fiber|"
                       "protein|salt|sodium|calories)\\s*:?\\s*\\d[\\d.,]*\\s*(?:g|mg|µg|kj|kcal|cal|%)\\b[\\d.,\\s/%"
                       "a-zµ()]*$"),
        caseless);
    const QString trimmed = line.trimmed();
    if (claim.match(trimmed).hasMatch() || panel.match(trimmed).hasMatch())
        return Nutrition::claim;
    const auto match = fact.match(trimmed);
    if (!match.hasMatch())
        return Nutrition::none;
    const QString nutrient = match.captured(2).toLower();
    const bool alsoAnIngredient = nutrient.startsWith(QLatin1String("salt")) ||
                                  nutrient.startsWith(QLatin1String("sugar"));
    return alsoAnIngredient && match.captured(1).isEmpty() ? Nutrition::ambiguousFact : Nutrition::fact;
}

// The nutrient a claim names ("Potassium" of "High in Potassium"); empty for any other line.
QString claimedNutrient(const QString& line)
{
    static const QRegularExpression claim(
        QStringLiteral("^(?:(?:naturally|a|an|good|great|excellent|very)\\s+)*(?:(?:high|low|rich|reduced)\\s+in|"
                       "sources?\\s+of|reich\\s+an|quelle\\s+von|riche\\s+en|source\\s+de|ricco\\s+di|fonte\\s+di)\\s+"
                       "(\\p{L}[^,.;:!?]{2,30})$"),
        caseless);
    const auto match = claim.match(line.trimmed());
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// Whether most lines of a block are of the panel, and whether one of them could be nothing
// else. Under a claim ("High in Potassium") the sentences about its nutrient are claims too,
// however they are worded ("Potassium plays a part in…").
struct PanelLines {
    bool most = false;
    bool sure = false;
};

PanelLines panelLines(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList nutrients;
    for (const QString& line : lines) {
        if (const QString nutrient = claimedNutrient(line); !nutrient.isEmpty())
            nutrients.append(nutrient + QLatin1Char(' '));
    }
    const auto aboutAClaimedNutrient = [&](const QString& line) {
        return std::any_of(nutrients.begin(), nutrients.end(), [&](const QString& nutrient) {
            return line.trimmed().startsWith(nutrient, Qt::CaseInsensitive);
        });
    };
    PanelLines result;
    qsizetype panel = 0;
    for (const QString& line : lines) {
        Nutrition kind = nutritionOf(line);
        if (kind == Nutrition::none && aboutAClaimedNutrient(line))
            kind = Nutrition::claim;
        if (kind == Nutrition::none)
            continue;
        ++panel;
        result.sure = result.sure || kind != Nutrition::ambiguousFact;
    }
    result.most = panel * 2 > lines.size();
    return result;
}

} // namespace

QStringList withoutRepeatedBlock(const QStringList& lines)
{
    const qsizetype n = lines.size();
    for (qsizetype period = 2; period <= n / 2; ++period) {
        if (n % period != 0)
            continue;
        bool repeats = true;
        for (qsizetype i = period; i < n && repeats; ++i)
            repeats = sameLine(lines[i], lines[i - period]);
        if (repeats)
            return lines.first(period);
    }
    return lines;
}

QStringList withSectionHeadings(const QStringList& lines)
{
    QStringList result = lines;
    for (QString& line : result) {
        if (!isHeading(line) && namesASection(line))
            line.prepend(QStringLiteral("# "));
    }
    for (const qsizetype name : groupNames(result))
        result[name].prepend(QStringLiteral("# "));
    return result;
}

QList<PantryDataItem> withoutNutritionClaims(const QList<PantryDataItem>& items)
{
    QList<PantryDataItem> result;
    result.reserve(items.size());
    // A run of blocks of the panel goes when one of them is surely of it: "Salt 0.01g" under
    // "Energy 1569kJ", not "Sugar 100g" among the flour and the eggs.
    for (qsizetype i = 0; i < items.size();) {
        qsizetype end = i;
        bool sure = false;
        for (PanelLines lines; end < items.size() && (lines = panelLines(items[end].text)).most; ++end)
            sure = sure || lines.sure;
        if (end == i) {
            result.append(items[i++]);
            continue;
        }
        if (!sure)
            result.append(items.mid(i, end - i));
        i = end;
    }
    return result;
}

} // namespace pantry::RecipeLines

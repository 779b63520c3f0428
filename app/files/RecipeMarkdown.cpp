/*
 * Builds a recipe as Markdown line by line and writes it as a file. recipeMarkdown detects one
 * language for the labels, then appends title, description and information lines to a single list,
 * followed by the four longer texts, which sectionLines turns into lines and addSection puts under
 * a heading. Blank fields add neither a label nor an empty section. The list is joined only at the
 * end, so an empty string in it stands for a blank line.
 */
#include "app/files/RecipeMarkdown.h"

#include "app/files/Exporter.h"
#include "framework/model/Recipe.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Localized.h"

namespace nimo {

namespace {

// trimmedHash takes an indented "  # Sauce" as a group title too; firstCharacterHash needs the
// hash at the very start of the line, so an indented one stays an ordinary step or note.
enum class GroupRule { trimmedHash, firstCharacterHash };
enum class LineStyle { bullet, numbered, asWritten };

// Hashes and blanks go in one pass, so "## Sauce" and "#Sauce" both end up as a third-level
// heading below the section's own.
QString groupHeading(const QString& line)
{
    return QStringLiteral("### ") + pantry::String::trimming(line, pantry::CharacterSet(u"#").united(
                                                                       pantry::CharacterSet::whitespacesAndNewlines()));
}

// The lines of one section, or none when it has nothing to show.
QStringList sectionLines(const std::optional<QString>& text, GroupRule rule, LineStyle style)
{
    QStringList out;
    if (pantry::String::isBlank(text))
        return out;
    // Counts the steps of the current group and starts again at each title: # Dough, Mix, Knead, #
    // Sauce, Stir become 1. Mix and 2. Knead, then 1. Stir. Blank lines are skipped and use up no
    // number.
    int number = 0;
    for (const QString& line : pantry::String::trimmed(*text).split(QLatin1Char('\n'))) {
        if (pantry::String::trimmed(line).isEmpty())
            continue;
        const bool group = rule == GroupRule::trimmedHash ? pantry::String::trimmed(line).startsWith(QLatin1Char('#'))
                                                          : line.startsWith(QLatin1Char('#'));
        if (group) {
            out << QString() << groupHeading(line);
            number = 0;
        } else if (style == LineStyle::bullet) {
            out << QStringLiteral("- ") + pantry::String::trimmed(line);
        } else if (style == LineStyle::numbered) {
            out << QString::number(++number) + QStringLiteral(". ") + pantry::String::trimmed(line);
        } else {
            out << line;
        }
    }
    // Each title brings a blank line before it; at the top of a section it is dropped, because
    // addSection has already put one there.
    if (!out.isEmpty() && out.first().isEmpty())
        out.removeFirst();
    return out;
}

void addSection(QStringList& lines, const QString& label, const QStringList& section)
{
    if (section.isEmpty())
        return;
    lines << QString() << QString() << QStringLiteral("## ") + label << QString();
    lines << section;
}

} // namespace

QString recipeMarkdown(const pantry::Recipe& recipe)
{
    const QString language = pantry::String::language(recipe.instructions(), recipe.ingredients(), recipe.text());
    QStringList lines;
    if (!pantry::String::isBlank(recipe.title()))
        lines << QStringLiteral("# ") + *recipe.title();
    if (!pantry::String::isBlank(recipe.text()))
        lines << QString() << *recipe.text();

    // Each of these lines ends in two spaces, which Markdown reads as a hard break; without them
    // the lines would run together into one paragraph.
    QStringList info;
    if (!pantry::String::isBlank(recipe.link())) {
        const QString& link = *recipe.link();
        const QString label = pantry::localized::source(language);
        if (pantry::String::isLink(link))
            info << label + QStringLiteral(": [") + pantry::String::host(link) + QStringLiteral("](") + link +
                        QStringLiteral(")  ");
        else
            info << label + QStringLiteral(": ") + link + QStringLiteral("  ");
    }
    const std::pair<QString, const std::optional<QString>*> items[] = {
        {pantry::localized::servings(language), &recipe.yield()},
        {pantry::localized::prep(language), &recipe.prepTime()},
        {pantry::localized::cook(language), &recipe.cookTime()},
        {pantry::localized::total(language), &recipe.totalTime()},
    };
    for (const auto& [label, value] : items)
        if (!pantry::String::isBlank(*value))
            info << label + QStringLiteral(": ") + **value + QStringLiteral("  ");
    if (!info.isEmpty())
        lines << QString() << info;

    addSection(lines, pantry::localized::ingredients(language),
               sectionLines(recipe.ingredients(), GroupRule::trimmedHash, LineStyle::bullet));
    addSection(lines, pantry::localized::instructions(language),
               sectionLines(recipe.instructions(), GroupRule::firstCharacterHash, LineStyle::numbered));
    addSection(lines, pantry::localized::notes(language),
               sectionLines(recipe.notes(), GroupRule::firstCharacterHash, LineStyle::asWritten));
    addSection(lines, pantry::localized::nutrition(language),
               sectionLines(recipe.nutrition(), GroupRule::firstCharacterHash, LineStyle::asWritten));
    return lines.join(QLatin1Char('\n'));
}

platform::Result<TemporaryFile> recipeMarkdownFile(const pantry::Recipe& recipe)
{
    return TemporaryFile::write(Exporter::fileName(recipe.title(), std::nullopt, QStringLiteral("md")),
                                recipeMarkdown(recipe).toUtf8());
}

} // namespace nimo

/*
 * Turns a recipe into one HTML string and, through recipeHtmlFile, into a file. The constructor
 * does the conversion once: texts become encoded HTML, the first photo is shrunk if it is wide,
 * and the schema is taken as JSON text. The const methods then wrap what is not blank in the
 * elements and classes that the template's style sheet addresses, and html() joins those pieces
 * and puts them in place of the template's markers. Since the text members are already HTML,
 * encoding them again would show entities to the reader; link is the exception and is encoded
 * where it is used.
 */
#include "app/files/RecipeHTMLPage.h"

#include "app/files/Exporter.h"
#include "framework/ingredients/IngredientsHtml.h"
#include "framework/model/Recipe.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/MarkupHtml.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Localized.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSize>

namespace nimo {

using pantry::String::ContentContainer;

namespace {

// Both the limit above which a photo is shrunk and the width asked for: one of 1440 by 960 is to
// come back 720 wide, one exactly 720 wide is left as it is.
constexpr double kPageImageWidth = 720;

std::optional<QString> rendered(const std::optional<QString>& text, bool linksOnly, ContentContainer container)
{
    if (!text)
        return std::nullopt;
    return pantry::String::html(*text, true, linksOnly, container);
}

std::optional<QString> encoded(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return pantry::String::htmlEncoded(*text);
}

// The template keeps a group unbroken, so a narrow page wraps the information line between groups
// and not between an icon and its text.
QString group(const QString& inner)
{
    return QStringLiteral("<span class=\"group\">") + inner + QStringLiteral("</span>");
}

} // namespace

RecipeHTMLPage::RecipeHTMLPage(const pantry::Recipe& recipe)
    : title(encoded(recipe.title())),
      text(rendered(recipe.text(), true, ContentContainer::paragraph)),
      instructions(rendered(recipe.instructions(), false, ContentContainer::list)),
      notes(rendered(recipe.notes(), false, ContentContainer::paragraph)),
      nutrition(rendered(recipe.nutrition(), false, ContentContainer::paragraph)),
      link(recipe.link()),
      yield(encoded(recipe.yield())),
      prepTime(encoded(recipe.prepTime())),
      cookTime(encoded(recipe.cookTime())),
      totalTime(encoded(recipe.totalTime())),
      language(pantry::String::language(recipe.instructions(), recipe.ingredients(), recipe.text())),
      schema(recipe.schemaOrgJsonString())
{
    if (recipe.ingredients())
        ingredients = pantry::String::ingredientsHtml(*recipe.ingredients());
    // Only the first photo is used. If it can't be shrunk, or has no original data, the picture as
    // stored stays in place, so a failed conversion costs file size and not the photo.
    if (!recipe.images().isEmpty()) {
        image = recipe.images().first();
        const QSize size = image->naturalSize();
        const auto data = image->originalData();
        if (size.height() > 0 && size.width() > kPageImageWidth && data) {
            if (auto smaller = pantry::Image::normalizedImage(*data, kPageImageWidth))
                image = std::move(smaller);
        }
    }
}

QStringList RecipeHTMLPage::titleParts() const
{
    QStringList parts;
    if (!pantry::String::isBlank(title))
        parts << QStringLiteral("<h1>") + *title + QStringLiteral("</h1>");

    QStringList groups;
    // A real link is shown by its site without the scheme but leads to the full address; other
    // text, such as a book title, is printed without an anchor. The href needs encoding for an
    // attribute, the visible part encoding for text.
    if (link && pantry::String::isLink(*link)) {
        const QString site = pantry::String::removingUrlScheme(pantry::String::baseUrlString(*link));
        groups << group(QStringLiteral("<a class=\"info icon source\" href=\"") + pantry::String::xmlEncoded(*link) +
                        QStringLiteral("\">") + pantry::String::htmlEncoded(site) + QStringLiteral("</a>"));
    } else if (!pantry::String::isBlank(link)) {
        groups << group(QStringLiteral("<span class=\"info icon source\">") + pantry::String::htmlEncoded(*link) +
                        QStringLiteral("</span>"));
    }
    if (!pantry::String::isBlank(yield))
        groups << group(QStringLiteral("<span class=\"info icon servings\">") + *yield + QStringLiteral("</span>"));
    QStringList times;
    const std::pair<const std::optional<QString>*, QString> items[] = {
        {&prepTime, pantry::localized::prep(language)},
        {&cookTime, pantry::localized::cook(language)},
        {&totalTime, pantry::localized::total(language)},
    };
    for (const auto& [value, label] : items) {
        if (!pantry::String::isBlank(*value))
            times << QStringLiteral("<span>") + **value + QStringLiteral("</span><label>") +
                         pantry::String::htmlEncoded(label) + QStringLiteral("</label>");
    }
    // The separator closes one span and opens the next, so only the first time carries the timer
    // icon: 10 min and 30 min give one span with the icon and a second one without it.
    if (!times.isEmpty())
        groups << group(QStringLiteral("<span class=\"info labeled icon timer\">") +
                        times.join(QStringLiteral("</span><span class=\"info labeled\">")) + QStringLiteral("</span>"));
    if (!groups.isEmpty())
        parts << QStringLiteral("<p id=\"info\">") + groups.join(QString()) + QStringLiteral("</p>");

    if (!pantry::String::isBlank(text))
        parts << QStringLiteral("<div class=\"description\">") + *text + QStringLiteral("</div>");
    return parts;
}

QStringList RecipeHTMLPage::ingredientsParts() const
{
    if (pantry::String::isBlank(ingredients))
        return {};
    return {QStringLiteral("<div class=\"ingredients\">") + *ingredients + QStringLiteral("</div>")};
}

QStringList RecipeHTMLPage::instructionsParts() const
{
    QStringList parts;
    const std::pair<const std::optional<QString>*, const char*> sections[] = {{&instructions, "instructions"},
                                                                              {&notes, "notes"},
                                                                              {&nutrition, "nutrition"}};
    // The marker in the literal is filled before the recipe's text is added, so a %1 typed in a
    // recipe is left alone.
    for (const auto& [value, name] : sections) {
        if (!pantry::String::isBlank(*value))
            parts << QStringLiteral("<div class=\"%1\">").arg(QLatin1String(name)) + **value + QStringLiteral("</div>");
    }
    return parts;
}

QStringList RecipeHTMLPage::imageLines() const
{
    if (!image)
        return {};
    const auto jpeg = image->jpegData();
    const QSize size = image->naturalSize();
    if (!jpeg || size.height() <= 0 || size.width() <= 0)
        return {};
    // Padding in per cent is taken from the width, so this share gives the empty photo box the
    // picture's proportions: 800 by 600 gives 75. The number is written with a decimal point
    // whatever the locale, as CSS needs.
    const double share = double(size.height()) * 100.0 / double(size.width());
    return {QStringLiteral("padding-top: ") + QString::number(share, 'f', QLocale::FloatingPointShortest) +
                QStringLiteral("%;"),
            QStringLiteral("background-image: url('data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64()) +
                QStringLiteral("');")};
}

QString RecipeHTMLPage::html() const
{
    // "<" never appears in JSON outside its strings, so escaping it there keeps the JSON
    // the same while no text can close the script element or open a comment.
    QString json = schema;
    json.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
    // title is the heading block with its tags, title-string the bare encoded text for the title
    // element, where tags would be shown as text.
    const QHash<QString, QString> values = {
        {QStringLiteral("title"), titleParts().join(QString())},
        {QStringLiteral("ingredients"), ingredientsParts().join(QString())},
        {QStringLiteral("instructions"), instructionsParts().join(QString())},
        {QStringLiteral("title-string"), title.value_or(QString())},
        {QStringLiteral("schema"), json},
        {QStringLiteral("image"), imageLines().join(QLatin1Char('\n'))},
    };
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{([a-z-]+)\\}\\}"));
    const QString& page = recipePageTemplate();
    QString out;
    out.reserve(page.size() + values.value(QStringLiteral("image")).size() + 4096);
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(page); it.hasNext();) {
        const auto match = it.next();
        const auto value = values.constFind(match.captured(1));
        // An unknown name does not move from, so the marker is copied unchanged with the next
        // slice.
        if (value == values.constEnd())
            continue;
        out += QStringView(page).sliced(from, match.capturedStart() - from);
        out += *value;
        from = match.capturedEnd();
    }
    out += QStringView(page).sliced(from);
    return out;
}

platform::Result<TemporaryFile> recipeHtmlFile(const pantry::Recipe& recipe)
{
    return TemporaryFile::write(Exporter::fileName(recipe.title(), std::nullopt, QStringLiteral("html")),
                                RecipeHTMLPage(recipe).html().toUtf8());
}

} // namespace nimo

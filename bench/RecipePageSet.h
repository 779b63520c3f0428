/*
 * Builds synthetic recipe pages as HTML strings for benchmarks to read. recipePageSet draws a list
 * of target sizes and passes them in order to one RecipePageMaker, whose make method appends the
 * page section by section to a shared buffer. Random choices come from one engine that runs on
 * from page to page, so adding, removing or moving a single draw changes everything generated
 * after it. Sizes are targets, not limits: the filling loops check the length only after appending
 * a whole piece, and the fixed parts are added whatever the target.
 */
#pragma once

// A seeded set of made-up recipe pages shaped like the pages of real recipe sites: sizes from
// about 90 KB to 2.4 MB around a median of about 330 KB, inline scripts, style elements and
// inline SVG taking their usual shares of the bytes, about 1,300 elements with navigation,
// comment threads, advertisements and a sidebar, dozens of images with srcset, JSON-LD in a
// @graph with the usual companion nodes on most pages and the recipe plug-in's markup on
// about half. No text comes from a real site; the same seed gives the same pages.

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace nimo::bench {

// Holds the random engine and the page under construction. The buffer is emptied for each page but
// the engine is not reset, so a page depends on the seed and on all the pages made before it, not
// on its index alone.
class RecipePageMaker {
public:
    explicit RecipePageMaker(unsigned seed) : random_(seed) { }

    // Writes the head, header, article, icons, comments, sidebar and footer in document order. The
    // size budgets are compared with the length of the buffer, which counts UTF-16 units. The text
    // is nearly all ASCII, so that is close to its size in UTF-8 bytes.
    QString make(int index, qsizetype targetBytes)
    {
        html_.clear();
        // One allocation up front, with room for the overrun, spares the many small appends from
        // moving a buffer of megabytes again and again.
        html_.reserve(targetBytes + 64 * 1024);
        const QString title = pick(dishes_) + QStringLiteral(" ") + pick(styles_) + QStringLiteral(" %1").arg(index);
        // Seven site names go round, so pages 0, 7 and 14 claim the same site. The image addresses
        // use the page index itself.
        const QString site = QStringLiteral("Kitchen Notes %1").arg(index % 7);
        const bool jsonLd = chance(0.95);
        const bool plugin = chance(0.5);
        // The three shares are drawn independently, each up to 0.6, so together they can exceed
        // the whole page. The article budget below has to cope with that.
        const double scriptShare = share(0.21, 0.46), styleShare = share(0.17, 0.38), svgShare = share(0.08, 0.21);
        // Both counts go to the JSON-LD and to the visible card, so the two list equally many
        // ingredients and steps. Their wording is drawn separately and differs.
        const int ingredients = between(6, 18), steps = between(4, 12);

        html_ += QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">");
        html_ += QStringLiteral("<title>%1 | %2</title>").arg(title, site);
        html_ +=
            QStringLiteral("<meta property=\"og:title\" content=\"%1\"><meta property=\"og:site_name\" content=\"%2\">"
                           "<meta property=\"og:image\" content=\"https://site%3.example/img/hero.jpg\">")
                .arg(title, site)
                .arg(index);
        for (int i = 0; i < 12; ++i)
            html_ += QStringLiteral("<link rel=\"preload\" href=\"/assets/chunk-%1.js\" as=\"script\">").arg(i);
        const qsizetype headStart = html_.size();
        // Styles and scripts are split between the head and the end of the body: 0.7 and 0.3 of
        // the style share, 0.6 and 0.4 of the script share. The later fractions appear again in
        // the article budget, so they must be changed in both places.
        styles(qsizetype(double(targetBytes) * styleShare * 0.7));
        scripts(qsizetype(double(targetBytes) * scriptShare * 0.6));
        if (jsonLd)
            graph(title, site, ingredients, steps);
        html_ += QStringLiteral("</head><body class=\"post-template single recipe\">");
        Q_UNUSED(headStart);
        header(site);
        html_ += QStringLiteral("<main id=\"main\"><article class=\"post\"><header class=\"entry-header\"><h1 "
                                "class=\"entry-title\">%1</h1><div class=\"byline\">By <a href=\"/author/ada\">Ada "
                                "Cook</a></div></header>")
                     .arg(title);
        // What is left once the text so far and the styles, scripts and icons still to come are
        // taken off. For a target of 337,920 with median shares, the head takes about 0.245 and
        // the later parts 0.215, leaving at most 0.54 or about 182,000.
        const qsizetype bodyBudget = targetBytes - html_.size() -
                                     qsizetype(double(targetBytes) * (scriptShare * 0.4 + styleShare * 0.3 + svgShare));
        // The article gets six tenths of the rest, about 109,000 in that example, and the
        // remainder is left to the card, comments, sidebar and footer. The minimum of 4,000 keeps
        // a story on the page when the shares use up the budget and the rest is negative.
        const qsizetype articleEnd = html_.size() + std::max<qsizetype>(bodyBudget * 6 / 10, 4000);
        int paragraph = 0;
        while (html_.size() < articleEnd) {
            // The counter goes up in this call, so story sees it from 0 while the tests below see
            // it from 1. A picture follows paragraphs 4, 8 and 12, icons follow 6 and 12, an
            // advertisement follows 9 and 18.
            story(paragraph++);
            if (paragraph % 4 == 0)
                picture(index, paragraph);
            if (paragraph % 6 == 0)
                icons(1);
            if (paragraph % 9 == 0)
                advert();
        }
        recipeCard(title, plugin, ingredients, steps, index);
        html_ += QStringLiteral("</article>");
        // This is the buffer length at which to stop, not an amount. The whole SVG share is
        // written here, and the icons in the header and between paragraphs come on top. Four icons
        // at a time can overshoot by about 6,000 characters at most.
        const qsizetype svgBudget = html_.size() + qsizetype(double(targetBytes) * svgShare);
        while (html_.size() < svgBudget)
            icons(4);
        comments(targetBytes);
        html_ += QStringLiteral("</main>");
        sidebar();
        styles(qsizetype(double(targetBytes) * styleShare * 0.3));
        scripts(qsizetype(double(targetBytes) * scriptShare * 0.4));
        footer(site);
        html_ += QStringLiteral("</body></html>");
        // The returned string shares its data with the buffer. Clearing the buffer for the next
        // page only lets go of that data, so pages already returned stay intact.
        return html_;
    }

private:
    // Both ends are included, and low must not be greater than high.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    // A share of the page's bytes with the given median and 90th percentile.
    double share(double median, double p90)
    {
        // The share is log-normal. A standard normal value lies below 1.2816 nine times in ten, so
        // dividing by it puts p90 at the 90th percentile. For 0.21 and 0.46 sigma is about 0.61,
        // and 0.21 * exp(0.61 * 1.2816) gives 0.46 again. The clamp cuts off the long tail, so
        // that no single kind of content takes more than 0.6 of the target.
        const double sigma = std::log(p90 / median) / 1.2816;
        return std::clamp(median * std::exp(sigma * std::normal_distribution<double>()(random_)), 0.01, 0.6);
    }
    // The list must not be empty, since the upper bound would then be -1. The result is a
    // reference into the list, which must outlive its use; the callers pass the constant lists of
    // this class.
    const QString& pick(const QStringList& list) { return list[between(0, int(list.size()) - 1)]; }

    // An opening followed by 6 to 16 words and a full stop. The number of words is drawn once, in
    // the loop's initializer; in the condition it would be drawn again at every turn.
    QString sentence()
    {
        QString text = pick(openings_);
        for (int i = 0, n = between(6, 16); i < n; ++i)
            text += QLatin1Char(' ') + pick(words_);
        return text + QLatin1Char('.');
    }

    // Appends one style element with about the given amount of rules. With nothing to fill, the
    // element is still written, but empty.
    void styles(qsizetype bytes)
    {
        html_ += QStringLiteral("<style id=\"theme-%1\">").arg(between(1, 999));
        const qsizetype end = html_.size() + bytes;
        // The same class number goes into both places marked %1. Starting the colour range at
        // 0x100000 makes every value exactly six hexadecimal digits long, so no padding is needed.
        while (html_.size() < end)
            html_ += QStringLiteral(".c%1 .wp-block-%2>a:hover{color:#%3;margin:0 %4px;font:400 1rem/1.5 "
                                    "system-ui,sans-serif}@media (min-width:%5px){.c%1{display:flex}}\n")
                         .arg(between(1, 9999))
                         .arg(pick(words_))
                         .arg(between(0x100000, 0xffffff), 0, 16)
                         .arg(between(0, 40))
                         .arg(between(400, 1400));
        html_ += QStringLiteral("</style>");
    }

    // Spreads the given amount over several script elements. The code in them carries markup
    // inside a string, which a parser has to treat as script text and not as elements.
    void scripts(qsizetype bytes)
    {
        const qsizetype end = html_.size() + bytes;
        while (html_.size() < end) {
            html_ += QStringLiteral("<script>");
            // Each element gets its own length of 2,000 to 60,000. The inner loop also stops at
            // the overall end, so a long last element does not run far past the amount.
            const qsizetype chunk = html_.size() + between(2000, 60000);
            while (html_.size() < chunk && html_.size() < end)
                html_ +=
                    QStringLiteral("!function(e,t){var n=\"%1\";e.q%2=e.q%2||[];for(var r=0;r<%3;r++){t.push({id:r,"
                                   "k:n+r,html:'<div class=\"ad\">'+r+'<\\/div>'})}}(window,[]);\n")
                        .arg(pick(words_))
                        .arg(between(1, 999))
                        .arg(between(2, 90));
            html_ += QStringLiteral("</script>");
        }
        // A small JSON script follows on every call, beyond the requested amount. Its type is not
        // that of the recipe data, so a reader has to tell the two apart.
        html_ += QStringLiteral(
                     "<script type=\"application/json\" id=\"__STATE__\">{\"page\":%1,\"flags\":[1,2,3]}</script>")
                     .arg(between(1, 99999));
    }

    // Writes the JSON-LD block. Four other nodes come before the recipe, and each of them except
    // the breadcrumb list has a name of its own, so a reader must choose the node by its type and
    // not take the first name it meets.
    void graph(const QString& title, const QString& site, int ingredients, int steps)
    {
        html_ +=
            QStringLiteral("<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@graph\":["
                           "{\"@type\":\"WebPage\",\"@id\":\"https://site.example/#webpage\",\"name\":\"%1\"},"
                           "{\"@type\":\"Organization\",\"name\":\"%2\",\"logo\":{\"@type\":\"ImageObject\",\"url\":"
                           "\"https://site.example/logo.png\"}},{\"@type\":\"BreadcrumbList\",\"itemListElement\":["
                           "{\"@type\":\"ListItem\",\"position\":1,\"name\":\"Home\"},{\"@type\":\"ListItem\","
                           "\"position\":2,\"name\":\"Desserts\"}]},{\"@type\":\"Person\",\"name\":\"Ada Cook\"},")
                .arg(title, site);
        // The yield is a list that gives the same amount twice, as a bare number and with its
        // unit, so a reader must cope with an array here.
        html_ += QStringLiteral("{\"@type\":\"Recipe\",\"name\":\"%1\",\"description\":\"%2\",\"image\":["
                                "\"https://site.example/img/1x1.jpg\",\"https://site.example/img/4x3.jpg\"],"
                                "\"recipeYield\":[\"8\",\"8 servings\"],\"prepTime\":\"PT20M\",\"cookTime\":\"PT45M\","
                                "\"recipeIngredient\":[")
                     .arg(title, sentence());
        // The comma goes before every entry but the first, which keeps the array valid JSON
        // without trimming afterwards.
        for (int i = 0; i < ingredients; ++i)
            html_ += QStringLiteral("%1\"%2\"").arg(i ? "," : "", ingredient(i));
        html_ += QStringLiteral("],\"recipeInstructions\":[");
        for (int i = 0; i < steps; ++i)
            html_ += QStringLiteral("%1{\"@type\":\"HowToStep\",\"text\":\"%2\"}").arg(i ? "," : "", sentence());
        html_ += QStringLiteral(
            "],\"nutrition\":{\"@type\":\"NutritionInformation\",\"calories\":\"320 kcal\"}}]}</script>");
    }

    // One line such as "250 g flour". Entries 0, 3, 6 and so on also get a preparation note; the
    // plug-in card marks the same positions.
    QString ingredient(int i)
    {
        return QStringLiteral("%1 %2 %3").arg(between(1, 500)).arg(pick(units_)).arg(pick(foods_)) +
               (i % 3 == 0 ? QStringLiteral(", finely chopped") : QString());
    }

    void menu(int entries)
    {
        html_ += QStringLiteral("<ul class=\"menu\">");
        for (int i = 0; i < entries; ++i)
            html_ += QStringLiteral("<li class=\"menu-item menu-item-%1\"><a href=\"/category/%2/\">%2</a></li>")
                         .arg(i)
                         .arg(pick(words_));
        html_ += QStringLiteral("</ul>");
    }

    // Navigation of 30 to 70 links stands before the title and the story, so the page starts with
    // many elements that are not part of the recipe.
    void header(const QString& site)
    {
        html_ += QStringLiteral("<!-- site header --><header class=\"site-header\"><a class=\"logo\" href=\"/\">%1</a>"
                                "<nav class=\"main-navigation\">")
                     .arg(site);
        menu(between(30, 70));
        html_ += QStringLiteral("</nav><form class=\"search\"><input name=\"s\"><button>Search</button></form>");
        icons(between(3, 8));
        html_ += QStringLiteral("</header><div class=\"breadcrumbs\"><a href=\"/\">Home</a> » <a href=\"/desserts/\">"
                                "Desserts</a> » <span>Cakes</span></div>");
    }

    void story(int n)
    {
        html_ += QStringLiteral("<p>");
        for (int i = 0, count = between(2, 5); i < count; ++i) {
            html_ += sentence() + QLatin1Char(' ');
            // A paragraph has at least two sentences, so this condition is met exactly once in
            // each and every paragraph gets one link and one bold word.
            if (i == 1)
                html_ +=
                    QStringLiteral("<a href=\"/tag/%1/\">%1</a> <strong>%2</strong> ").arg(pick(words_), pick(foods_));
        }
        html_ += QStringLiteral("</p>\n");
        // The paragraph number starts at 0 here, so a heading follows the 5th, 10th and 15th
        // paragraph, and a block comment follows the 7th and 14th.
        if (n % 5 == 4)
            html_ += QStringLiteral("<h2>%1 %2</h2>").arg(pick(openings_), pick(foods_));
        if (n % 7 == 6)
            html_ += QStringLiteral("<!-- wp:paragraph {\"className\":\"note-%1\"} -->").arg(n);
    }

    void picture(int page, int n)
    {
        html_ += QStringLiteral("<figure class=\"wp-block-image\"><img loading=\"lazy\" width=\"1200\" height=\"800\" "
                                "src=\"https://site%1.example/img/p%2-1200x800.jpg\" alt=\"%3\" srcset=\"")
                     .arg(page)
                     .arg(n)
                     .arg(pick(foods_));
        // Heights are two thirds of the width in whole numbers, so 1024 gives 682. Every entry can
        // end in a comma because the 2048w entry written after the loop closes the list.
        for (int width : {300, 600, 768, 1024, 1200, 1536})
            html_ += QStringLiteral("https://site%1.example/img/p%2-%3x%4.jpg %3w, ")
                         .arg(page)
                         .arg(n)
                         .arg(width)
                         .arg(width * 2 / 3);
        html_ +=
            QStringLiteral("https://site%1.example/img/p%2.jpg 2048w\" sizes=\"(max-width: 1200px) 100vw, 1200px\">"
                           "<figcaption>%3</figcaption></figure>")
                .arg(page)
                .arg(n)
                .arg(sentence());
    }

    // Appends the given number of icons, each a single path of 20 to 120 random points. This gives
    // many bytes for few elements and no readable text.
    void icons(int count)
    {
        for (int i = 0; i < count; ++i) {
            html_ += QStringLiteral("<svg class=\"icon\" viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M");
            for (int j = 0, points = between(20, 120); j < points; ++j)
                html_ += QStringLiteral("%1.%2 %3.%4l")
                             .arg(between(0, 24))
                             .arg(between(0, 99))
                             .arg(between(0, 24))
                             .arg(between(0, 99));
            html_ += QStringLiteral("z\"></path></svg>");
        }
    }

    // Both identifiers carry the same number. The label is ordinary text in the middle of the
    // article, which a reader of the page meets between the paragraphs.
    void advert()
    {
        html_ += QStringLiteral("<div class=\"adthrive-ad adthrive-content\" data-google-query-id=\"%1\"><div "
                                "id=\"google_ads_iframe_%1\"><iframe title=\"Advertisement\" width=\"300\" "
                                "height=\"250\"></iframe></div><span class=\"ad-label\">Advertisement</span></div>")
                     .arg(between(100000, 999999));
    }

    // Writes the visible recipe in one of two forms: a plain card with whole lines of text, or the
    // plug-in's markup, which also has a picture and notes. Both state a preparation time of 20
    // minutes, as the JSON-LD does.
    void recipeCard(const QString& title, bool plugin, int ingredients, int steps, int page)
    {
        if (!plugin) {
            html_ += QStringLiteral("<div class=\"recipe-card\"><h2>%1</h2><div class=\"recipe-meta\"><span>Prep Time"
                                    "</span> <span>20 minutes</span> <span>Makes</span> <span>8</span></div>"
                                    "<h3>Ingredients</h3><ul class=\"ingredients\">")
                         .arg(title);
            for (int i = 0; i < ingredients; ++i)
                html_ += QStringLiteral("<li>%1</li>").arg(ingredient(i));
            html_ += QStringLiteral("</ul><h3>Instructions</h3><ol class=\"steps\">");
            for (int i = 0; i < steps; ++i)
                html_ += QStringLiteral("<li>%1</li>").arg(sentence());
            html_ += QStringLiteral("</ol></div>");
            return;
        }
        html_ += QStringLiteral(
                     "<div class=\"wprm-recipe-container\" id=\"wprm-recipe-container-%1\"><div class=\"wprm-recipe "
                     "wprm-recipe-template-custom\"><h2 class=\"wprm-recipe-name\">%2</h2><img "
                     "src=\"https://site%1.example/img/card.jpg\" alt=\"\"><div class=\"wprm-recipe-times-container"
                     "\"><span class=\"wprm-recipe-details-label\">Prep Time</span> <span "
                     "class=\"wprm-recipe-details\">20</span> mins</div><div class=\"wprm-recipe-ingredients-"
                     "container\"><h3 class=\"wprm-recipe-header\">Ingredients</h3><ul class=\"wprm-recipe-"
                     "ingredients\">")
                     .arg(page)
                     .arg(title);
        // Amount, unit and name stand in separate elements here, so a reader has to join them to
        // get the line that the plain card gives as one text. The checkbox before them adds an
        // element without any text.
        for (int i = 0; i < ingredients; ++i)
            html_ +=
                QStringLiteral("<li class=\"wprm-recipe-ingredient\"><span class=\"wprm-checkbox-container\">"
                               "<input type=\"checkbox\"><label></label></span><span class=\"wprm-recipe-"
                               "ingredient-amount\">%1</span> <span class=\"wprm-recipe-ingredient-unit\">%2</span> "
                               "<span class=\"wprm-recipe-ingredient-name\">%3</span>%4</li>")
                    .arg(between(1, 500))
                    .arg(pick(units_), pick(foods_),
                         i % 3 == 0 ? QStringLiteral(" <span class=\"wprm-recipe-ingredient-notes\">finely "
                                                     "chopped</span>")
                                    : QString());
        html_ +=
            QStringLiteral("</ul></div><div class=\"wprm-recipe-instructions-container\"><h3 "
                           "class=\"wprm-recipe-header\">Instructions</h3><ul class=\"wprm-recipe-instructions\">");
        for (int i = 0; i < steps; ++i)
            html_ += QStringLiteral("<li class=\"wprm-recipe-instruction\"><div class=\"wprm-recipe-instruction-text\">"
                                    "%1</div></li>")
                         .arg(sentence());
        html_ +=
            QStringLiteral("</ul></div><div class=\"wprm-recipe-notes-container\"><div class=\"wprm-recipe-notes\">"
                           "%1</div></div></div></div>")
                .arg(sentence());
    }

    // Adds comments until they take a twelfth of the target, but at least 3,000 characters: a
    // target of 337,920 gives 28,160. The number in the heading is drawn on its own and does not
    // match how many comments follow.
    void comments(qsizetype targetBytes)
    {
        html_ += QStringLiteral("<section id=\"comments\" class=\"comments-area\"><h2>%1 comments</h2><ol "
                                "class=\"comment-list\">")
                     .arg(between(5, 200));
        const qsizetype end = html_.size() + std::max<qsizetype>(targetBytes / 12, 3000);
        // The running number fills every place marked %1, so the identifiers of the comments are
        // unique within the page.
        for (int i = 0; html_.size() < end; ++i)
            html_ +=
                QStringLiteral("<li class=\"comment\" id=\"comment-%1\"><article><footer><img src=\"/avatar/%1.png\" "
                               "srcset=\"/avatar/%1-2x.png 2x\" width=\"48\"><b>Reader %1</b><time>%2 days "
                               "ago</time></footer><div class=\"comment-content\"><p>%3</p></div><a "
                               "class=\"reply\" href=\"#reply-%1\">Reply</a></article></li>")
                    .arg(i)
                    .arg(between(1, 900))
                    .arg(sentence());
        html_ += QStringLiteral("</ol></section>");
    }

    // Twelve links to other dishes, with names from the same lists as the page title, and one more
    // advertisement. They look like recipe titles but do not belong to this recipe.
    void sidebar()
    {
        html_ += QStringLiteral("<aside class=\"sidebar\"><section class=\"widget\"><h3>Popular</h3><ul>");
        for (int i = 0; i < 12; ++i)
            html_ +=
                QStringLiteral(
                    "<li><a href=\"/p/%1\"><img src=\"/thumb/%1.jpg\" srcset=\"/thumb/%1-2x.jpg 2x\">%2 %3</a></li>")
                    .arg(i)
                    .arg(pick(dishes_), pick(styles_));
        html_ += QStringLiteral("</ul></section>");
        advert();
        html_ += QStringLiteral("</aside>");
    }

    void footer(const QString& site)
    {
        html_ += QStringLiteral("<footer class=\"site-footer\">");
        menu(between(10, 30));
        html_ += QStringLiteral("<p>© 2026 %1</p></footer>").arg(site);
    }

    // The engine's state carries over between calls of make. Two makers with the same seed agree
    // only if they are asked for the same pages in the same order.
    std::mt19937 random_;
    QString html_;
    // Entries of these lists go into HTML, JSON and attributes without escaping, and some pass
    // through further arg calls. They must hold no quotes, angle brackets, ampersands, backslashes
    // or percent signs. Adding or removing an entry also changes which ones are picked, and with
    // them the pages.
    const QStringList dishes_ = {"Lemon Cake", "Apple Crumble", "Pea Soup", "Flat Bread",
                                 "Fig Tart",   "Chili",         "Risotto"};
    const QStringList styles_ = {"with Thyme", "for Two", "the Easy Way", "Deluxe", "from Scratch"};
    const QStringList openings_ = {"Honestly", "Every summer", "My grandmother said", "Before you start", "Trust me"};
    const QStringList words_ = {"the",  "kitchen", "oven",  "slowly",  "golden", "butter", "market", "family",
                                "warm", "crisp",   "fresh", "evening", "bright", "spoon",  "garden", "weekend"};
    const QStringList units_ = {"g", "ml", "cups", "tbsp", "tsp", "oz"};
    const QStringList foods_ = {"flour", "sugar", "butter", "eggs", "lemons", "thyme", "onions", "rice", "figs"};
};

// The page sizes of the set: a log-normal spread around the median with the largest page
// of about 2.4 MB, drawn from the same seed.
inline std::vector<qsizetype> recipePageSizes(int count, unsigned seed)
{
    // The sizes come from an engine of their own, started from the same seed, so drawing them does
    // not move the engine that writes the pages.
    std::mt19937 random(seed);
    // The same calculation as in share: the median is 330 KB and nine pages in ten are meant to be
    // below 610 KB, which gives a sigma of about 0.48.
    const double median = 330 * 1024.0, sigma = std::log(610.0 / 330.0) / 1.2816;
    std::normal_distribution<double> normal;
    std::vector<qsizetype> sizes;
    for (int i = 0; i < count; ++i)
        sizes.push_back(qsizetype(std::clamp(median * std::exp(sigma * normal(random)), 60 * 1024.0, 1.6e6)));
    // The last page takes a fixed size of 2,457,600 in place of the drawn one. The others are held
    // to 1,600,000 at most, so it is the largest target of the set. The count must be at least 1,
    // because an empty vector has no last element.
    sizes.back() = 2400 * 1024;
    return sizes;
}

// Makes the pages one after another with a single maker and holds them all in memory. With the
// same seed, a smaller set starts with the same pages as a larger one, except for its last page,
// which is the big one: sets of 10 and of 50 share their first nine pages.
inline QStringList recipePageSet(int count = 50, unsigned seed = 20261213)
{
    QStringList pages;
    RecipePageMaker maker(seed);
    int index = 0;
    for (qsizetype size : recipePageSizes(count, seed))
        pages.append(maker.make(index++, size));
    return pages;
}

} // namespace nimo::bench

// Recipe text as `make screens` draws it: shown, and being edited.
#include "screens/Gallery.h"

#include "framework/textviews/Hyphenator.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Color.h"
#include "framework/ui/Controls.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "framework/ui/ScrollView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>

using namespace pantry;

namespace {

const char* const kTitle = "Roast Tomato Soup with Basil Croutons";
const char* const kDescription =
    "A velvety soup of slow-roasted tomatoes, finished with *fresh basil* and crunchy garlic croutons. "
    "Serve it with [grilled cheese](https://example.org/grilled-cheese) on cold evenings.";
const char* const kIngredients = "# Soup\n"
                                 "1 kg ripe plum tomatoes, halved\n"
                                 "2 red onions (quartered)\n"
                                 "4 cloves garlic\n"
                                 "3 tbsp olive oil\n"
                                 "750 ml vegetable stock\n"
                                 "1 1/2 tsp sugar\n"
                                 "salt and pepper\n"
                                 "# Croutons\n"
                                 "200 g sourdough bread, cubed\n"
                                 "1/4 cup butter\n"
                                 "a handful of basil leaves";
const char* const kInstructions =
    "Heat the oven to 200 °C. Spread the tomatoes, onions and garlic on a **large** tray, drizzle with oil "
    "and season generously.\n"
    "Roast for 40 minutes, until the tomatoes are soft and caramelised at the edges.\n"
    "# Soup\n"
    "Tip everything into a pot with the stock and sugar. Simmer for 10 minutes, then blend until "
    "completely smooth; see [recipe:Vegetable Stock] for a homemade stock.\n"
    "Taste and adjust the seasoning with *salt* and *pepper*.\n"
    "# Croutons\n"
    "Fry the bread in the butter for 5 minutes, tossing often, until golden and crisp.";

QLabel* sectionTitle(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Font::smallCaps(
        Font::preferredFont(TextStyle::body, FontWeight::medium, UIFontDescriptorSystemDesign::rounded)));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::applicationTint().resolved());
    label->setPalette(palette);
    label->setContentsMargins(20, 18, 20, 2);
    return label;
}

TextView* textView(const QString& text, bool editing)
{
    auto* view = new TextView;
    view->setMarkdownEnabled(true);
    view->setMarkdownLinksEnabled(true);
    view->setUsesHyphenation(true);
    view->setHorizontalInset(20);
    view->setEditable(editing);
    view->setString(text);
    return view;
}

struct Recipe {
    TextView* title;
    TextView* description;
    IngredientsTextView* ingredients;
    TextView* instructions;
};

Recipe views(bool editing)
{
    Recipe recipe;
    recipe.title = textView(kTitle, editing);
    recipe.title->setMarkdownEnabled(false);
    recipe.title->setTextFont(Font::preferredFont(TextStyle::largeTitle, FontWeight::heavy, Font::nimo()));
    recipe.title->setLineHeightMultiple(0.9);
    recipe.title->setTextContainerInset({20, 12, 20, 0});
    recipe.description = textView(kDescription, editing);
    recipe.description->setTextColor(Color::secondaryText());
    recipe.ingredients = new IngredientsTextView;
    recipe.ingredients->setHorizontalInset(20);
    recipe.ingredients->setAlignAmounts(true);
    recipe.ingredients->setAlwaysTintsAmountsAndUnits(true);
    recipe.ingredients->setEditable(editing);
    recipe.ingredients->setString(kIngredients);
    recipe.instructions = textView(kInstructions, editing);
    recipe.instructions->setShowsParagraphNumbers(true);
    recipe.instructions->setHasParagraphs(true);
    recipe.instructions->setParagraphSpacingMultiple(0.5);
    recipe.instructions->setParsesDuration(true);
    if (editing)
        recipe.instructions->becomeFirstResponder();
    return recipe;
}

ColumnStackView* column(const QList<QWidget*>& views)
{
    auto* column = new ColumnStackView;
    column->stackView()->setSpacing(0);
    for (QWidget* view : views)
        column->stackView()->addArrangedSubview(view);
    column->stackView()->boxLayout()->addStretch();
    return column;
}

// Patterns load in the background; the pictures show the text as it looks once they are in.
void waitForPatterns()
{
    QElapsedTimer clock;
    clock.start();
    while (!Hyphenator::forLanguage(QStringLiteral("en")) && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QWidget* screen(QSize window, bool editing)
{
    waitForPatterns();
    auto* screen = new QWidget;
    screen->setAutoFillBackground(true);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::Window, Color::background().resolved());
    screen->setPalette(palette);
    const Recipe recipe = views(editing);
    auto* row = new QHBoxLayout(screen);
    row->setContentsMargins(0, 0, 0, 0);
    const QList<QWidget*> head = {recipe.title, sectionTitle(localized::text(QStringLiteral("recipe.Description"))),
                                  recipe.description};
    const QList<QWidget*> ingredients = {sectionTitle(localized::text(QStringLiteral("recipe.Ingredients"))),
                                         recipe.ingredients};
    const QList<QWidget*> instructions = {sectionTitle(localized::text(QStringLiteral("recipe.Instructions"))),
                                          recipe.instructions};
    if (window.width() > 700) {
        row->addWidget(column(head + ingredients), 34);
        row->addWidget(column(instructions), 66);
    } else {
        row->addWidget(column(head + ingredients + instructions));
    }
    return screen;
}

const nimo::screens::Registration shown("textviews-recipe", [](QSize window) { return screen(window, false); });
const nimo::screens::Registration edited("textviews-recipe-editing", [](QSize window) { return screen(window, true); });

} // namespace

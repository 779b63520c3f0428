/*
 * Builds one fixed recipe in code, with loops for the long ingredient and step texts and painted
 * gradients for the pictures, so no file is read and the same content is set on each call.
 */
#include "framework/viewer/SampleRecipe.h"

#include "framework/model/Recipe.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace pantry {

namespace {

Image picture(int width, int height, const QColor& from, const QColor& to)
{
    // A new QImage holds uninitialised pixels, so the fill below has to cover the whole bitmap.
    // The gradient runs from the top left corner to the bottom right.
    QImage bitmap(width, height, QImage::Format_RGB32);
    QPainter painter(&bitmap);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(bitmap.rect(), gradient);
    return Image(bitmap);
}

} // namespace

std::shared_ptr<Recipe> sampleRecipe()
{
    std::shared_ptr<Recipe> recipe = Recipe::empty();
    recipe->setTitle(QStringLiteral("Roast Tomato Soup with Basil Croutons"));
    recipe->setText(QStringLiteral("A velvety soup of slow-roasted tomatoes, finished with fresh basil and crunchy "
                                   "garlic croutons."));
    QStringList ingredients = {QStringLiteral("# Soup")};
    const QStringList items = {QStringLiteral("ripe plum tomatoes"), QStringLiteral("red onions"),
                               QStringLiteral("cloves garlic"),      QStringLiteral("olive oil"),
                               QStringLiteral("vegetable stock"),    QStringLiteral("sugar")};
    const QStringList units = {QStringLiteral("g"),  QStringLiteral("cups"), QStringLiteral("tbsp"),
                               QStringLiteral("ml"), QStringLiteral("tsp"),  QStringLiteral("oz")};
    for (int line = 1; ingredients.size() < 30; ++line)
        ingredients.append(
            QStringLiteral("%1 %2 %3").arg(line % 7 + 1).arg(units[line % units.size()], items[line % items.size()]));
    recipe->setIngredients(ingredients.join(QLatin1Char('\n')));
    QStringList steps;
    // The minutes run from 3 to 17, so no two steps read the same.
    for (int step = 1; step <= 15; ++step)
        steps.append(QStringLiteral("Stir the pot for %1 minutes, then taste and season with **salt** and pepper.")
                         .arg(step + 2));
    recipe->setInstructions(steps.join(QLatin1Char('\n')));
    recipe->setNotes(QStringLiteral("Keeps for three days in the fridge."));
    recipe->setNutrition(QStringLiteral("Energy: 210 kcal\nProtein: 5 g"));
    recipe->setCategories({QStringLiteral("Soup"), QStringLiteral("Vegetarian")});
    recipe->setYield(QStringLiteral("4 servings"));
    recipe->setPrepTime(QStringLiteral("15 min"));
    recipe->setCookTime(QStringLiteral("50 min"));
    // The sum of the two times above, 15 and 50 minutes.
    recipe->setTotalTime(QStringLiteral("1 h 5 min"));
    recipe->setLink(QStringLiteral("https://example.org/roast-tomato-soup"));
    // One landscape, one portrait and one square picture.
    recipe->setImages({picture(1200, 800, QColor(224, 96, 80), QColor(250, 200, 120)),
                       picture(800, 1000, QColor(120, 160, 90), QColor(230, 230, 180)),
                       picture(1000, 1000, QColor(90, 110, 160), QColor(200, 210, 240))});
    return recipe;
}

} // namespace pantry

#pragma once

#include "app/library/RecipeBar.h"
#include "app/library/RecipeController.h"
#include "framework/ui/Button.h"

#include <QGraphicsOpacityEffect>
#include <algorithm>

namespace nimo::test {

// A button as a user tells it: by its title in lower case, or else by its symbol.
inline QString seen(const pantry::Button* button)
{
    const QString title = button->text().trimmed().toLower();
    return title.isEmpty() ? QStringLiteral("<%1>").arg(button->imageName()) : title;
}

// Drawn on screen: shown, and not faded out.
inline bool onScreen(const QWidget* widget)
{
    const auto* fade = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return widget->isVisible() && !(fade && fade->isEnabled() && fade->opacity() == 0);
}

// The bar's buttons on screen, left to right.
inline QStringList seenIn(const RecipeBar& bar)
{
    QList<const pantry::Button*> buttons = {bar.buttonLeft(), bar.buttonNew(),    bar.buttonAdd(),
                                            bar.buttonEdit(), bar.buttonCancel(), bar.buttonSave()};
    buttons.removeIf([](const pantry::Button* button) { return !onScreen(button); });
    std::sort(buttons.begin(), buttons.end(), [](const pantry::Button* a, const pantry::Button* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList seenOnes;
    for (const pantry::Button* button : buttons)
        seenOnes << seen(button);
    return seenOnes;
}

// What the recipe screen offers, left to right: the buttons of its bar, then its round
// buttons in brackets.
inline QStringList seenButtons(const RecipeController& screen)
{
    QStringList seenOnes = seenIn(*screen.barView());
    for (const pantry::Button* round : {static_cast<const pantry::Button*>(screen.closeButton()),
                                        static_cast<const pantry::Button*>(screen.menuButton())})
        if (onScreen(round))
            seenOnes << QStringLiteral("(%1)").arg(seen(round));
    return seenOnes;
}

} // namespace nimo::test

/*
 * Makes the holder page when there is none, including after Qt has destroyed it, and takes the
 * screen back only when its parent has changed.
 */
#include "app/browser/ScreenHolder.h"

#include <QVBoxLayout>

namespace nimo {

QWidget* holdScreen(QPointer<QWidget>& holder, QWidget* screen)
{
    if (!holder) {
        holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (screen->parentWidget() != holder) {
        screen->setParent(nullptr);
        holder->layout()->addWidget(screen);
        screen->show();
    }
    return holder;
}

} // namespace nimo

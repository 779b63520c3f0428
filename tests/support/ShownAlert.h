#pragma once

#include "tests/support/Wait.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace nimo::test {

// What an alert shown over a window says, read off the dialog as the user sees it.
struct ShownAlert {
    QMessageBox* box = nullptr;
    QString windowTitle;
    // The visible texts of its body, top to bottom; buttons not included.
    QStringList texts;
    bool showsPicture = false;
    QStringList buttons;
};

// Waits for a visible alert over the window; none when it does not come.
inline std::optional<ShownAlert> shownAlert(QWidget* window)
{
    QMessageBox* box = nullptr;
    if (!waitFor([&] {
            for (QMessageBox* each : window->findChildren<QMessageBox*>()) {
                if (each->isVisible())
                    box = each;
            }
            return box != nullptr;
        }))
        return std::nullopt;
    ShownAlert shown;
    shown.box = box;
    shown.windowTitle = box->windowTitle();
    QList<QLabel*> labels = box->findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [box](QLabel* a, QLabel* b) {
        return a->mapTo(box, QPoint()).y() < b->mapTo(box, QPoint()).y();
    });
    for (QLabel* label : labels) {
        if (!label->isVisible())
            continue;
        if (!label->pixmap().isNull())
            shown.showsPicture = true;
        else if (!label->text().isEmpty())
            shown.texts.append(label->text());
    }
    for (QPushButton* button : box->findChildren<QPushButton*>())
        shown.buttons.append(button->text());
    return shown;
}

} // namespace nimo::test

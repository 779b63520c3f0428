// The app's window as `make screens` draws it: the sidebar beside the lists on a wide window,
// the tabs with their sheet bar on a narrow one, and the sheet pulled up.
#include "screens/Gallery.h"

#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "platform/objects/Context.h"

#include <QApplication>
#include <QSet>

namespace {

// A library with a few categories, so that the sidebar shows its foldable rows. The other
// screens' pictures share the store: a category one of them made already is not made again.
void fillLibrary()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    nimo::RecipePersistence::install();
    const auto view = nimo::Store::shared().viewContext();
    QSet<QString> existing;
    for (const auto& tag : view->fetch<nimo::RecipeTag>(platform::FetchRequest(QStringLiteral("RecipeTag"))).objects)
        existing.insert(tag->title().value_or(QString()));
    for (const char* title : {"Bread", "Desserts", "Soups"}) {
        if (existing.contains(QString::fromLatin1(title)))
            continue;
        auto tag = view->insert<nimo::RecipeTag>(QStringLiteral("RecipeTag"));
        tag->setString(QStringLiteral("title"), QString::fromLatin1(title));
    }
    view->save();
}

QWidget* window(bool sheet)
{
    fillLibrary();
    auto* root = new nimo::RootViewController;
    if (sheet) {
        // The sheet opens once the compact layout has been laid out in the drawn window.
        QMetaObject::invokeMethod(
            root,
            [root] {
                if (auto* compact = root->compactController())
                    compact->sheetBar()->expand();
            },
            Qt::QueuedConnection);
    }
    return root;
}

const nimo::screens::Registration shell(QStringLiteral("shell-window"), [](QSize) { return window(false); });
const nimo::screens::Registration shellSheet(QStringLiteral("shell-sheet"), [](QSize) { return window(true); });

} // namespace

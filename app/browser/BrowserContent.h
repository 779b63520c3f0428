/*
 * Keeps the section's two screens, the relay between them and the containers of both layouts in
 * one object. The accessors give null until the screens or the pager have been made, and the
 * screens are reused when the layout changes.
 */
#pragma once

#include "app/shell/Content.h"

#include <QPointer>
#include <memory>

namespace pantry {
class NavigationController;
}

namespace nimo {

class BrowserViewController;
class CompactBrowserViewController;
class FoundRecipeRelay;
class RecipeController;

// The Browser section: its sidebar entry with the bookmark and share actions, the browser
// screen, and the recipe screen that receives every recipe the browser finds.
class BrowserContent : public Content {
    Q_OBJECT
public:
    BrowserContent();
    // Defined in the source file, where FoundRecipeRelay is complete: a unique_ptr cannot destroy
    // a type that is only declared.
    ~BrowserContent() override;

    QString identifier() const override { return Id::browser; }
    std::optional<Source::Item> item(const std::optional<QString>& id) const override;
    std::optional<QString> title() const override;
    Source::Section makeSourceRegular() const override;
    void loadControllers() override;
    QWidget* supplementaryViewController() override;
    QWidget* secondaryViewController() override;
    QWidget* compactViewController() override;
    RecipeScreen* recipeController() const override;
    void openLink(const QUrl& url) override;

    Source::Item entryMain() const;
    BrowserViewController* browser() const;
    RecipeController* recipe() const;
    CompactBrowserViewController* pager() const;

private:
    Source::Item own(Source::Item item) const;

    // A Qt parent may delete these widgets first; the pointers then turn null, which the
    // destructor relies on.
    QPointer<BrowserViewController> browser_;
    QPointer<RecipeController> recipe_;
    std::unique_ptr<FoundRecipeRelay> relay_;
    QPointer<pantry::NavigationController> supplementaryNav_;
    QPointer<pantry::NavigationController> secondaryNav_;
    QPointer<CompactBrowserViewController> pager_;
};

} // namespace nimo

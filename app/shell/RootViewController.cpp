/*
 * Holds the window's content and swaps between a wide and a compact layout as the width crosses a
 * limit, with one of the two standing at a time. layoutFor() makes the swap, called on loading and
 * from each resize after that; a change of the current section reaches whichever layout stands
 * through the handler set in viewDidLoad(). The keyboard commands are actions on this widget,
 * checked by allows() when they fire, and they work on the current section or on screens made by
 * the app's services. A cover over the wide layout fades out at the first appearance.
 */
#include "app/shell/RootViewController.h"

#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RecipeScreen.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/WindowNavigationController.h"
#include "framework/model/Recipe.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Color.h"
#include "framework/ui/MessageViews.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Traits.h"

#include <QAction>
#include <QApplication>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace nimo {

namespace {
// A QPointer, so shared() gives null again once the root is destroyed.
QPointer<RootViewController>& sharedRoot()
{
    static QPointer<RootViewController> root;
    return root;
}

// Takes a layout down without deleting the sections' screens it shows.
void takeDown(QWidget* layout)
{
    // The layout's destructor has to let go of the screens before its children are deleted;
    // RegularViewController does so by emptying its list and detail columns.
    layout->hide();
    layout->setParent(nullptr);
    delete layout;
}
} // namespace

RootViewController::RootViewController(QWidget* parent) : pantry::ViewControllerBase(parent)
{
    sharedRoot() = this;
    setAutoFillBackground(true);
    // Made ahead of the list because import_ is also kept on its own; its place among the commands
    // is set below.
    import_ = command(localized::withEllipsis(QStringLiteral("recipes.Import")), QKeySequence::Open,
                      &RootViewController::importRecipes);
    keyCommands_ = {command(localized::text(QStringLiteral("recipes.New")), QKeySequence(Qt::CTRL | Qt::Key_N),
                            &RootViewController::newRecipe),
                    command(localized::text(QStringLiteral("recipes.Scan")),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), &RootViewController::scanRecipe),
                    import_,
                    command(localized::withEllipsis(QStringLiteral(".Settings")),
                            QKeySequence(Qt::CTRL | Qt::Key_Comma), &RootViewController::settings)};
    search_ = command(localized::withEllipsis(QStringLiteral(".Search")), QKeySequence(Qt::CTRL | Qt::Key_F),
                      &RootViewController::filter);
    copy_ =
        command(localized::text(QStringLiteral("recipe.CopyNimoLink")), QKeySequence::Copy, &RootViewController::copy);
    // Appended so that validateKeyCommands() covers these two as well; allows() recognises them by
    // their pointers.
    keyCommands_ << search_ << copy_;
}

RootViewController::~RootViewController()
{
    // Comes first: a section change while the layouts are taken down would otherwise still reach
    // this half-destroyed root.
    Content::changeHandler() = nullptr;
    if (regular_)
        takeDown(regular_);
    if (compactContainer_)
        takeDown(compactContainer_);
}

RootViewController* RootViewController::shared()
{
    return sharedRoot();
}

RegularViewController* RootViewController::regularController() const
{
    return regular_;
}

RootViewControllerCompactViewController* RootViewController::compactController() const
{
    return compact_;
}

WindowNavigationController* RootViewController::compactContainerController() const
{
    return compactContainer_;
}

bool RootViewController::isCompactWidth(int width)
{
    // A width equal to the limit counts as wide.
    return width < platform::compactWidthLimit;
}

QAction* RootViewController::command(const QString& title, const QKeySequence& shortcut,
                                     void (RootViewController::*action)())
{
    auto* made = new QAction(title, this);
    made->setShortcut(shortcut);
    made->setShortcutContext(Qt::WindowShortcut);
    // Holding the keys down triggers the command once, not again and again.
    made->setAutoRepeat(false);
    connect(made, &QAction::triggered, this, [this, made, action] {
        // Asked again at the moment of triggering, because the enabled state dates from the last
        // validateKeyCommands() and the section or an open sheet may have changed since.
        if (allows(made))
            (this->*action)();
    });
    addAction(made);
    return made;
}

// Nothing is allowed while something is presented. Otherwise search needs a searchable section,
// copy needs a shown recipe with a link, and the remaining commands are free.
bool RootViewController::allows(const QAction* command) const
{
    if (isPresenting())
        return false;
    if (command == search_)
        return Content::current().searchable();
    if (command == copy_)
        return canCopy();
    return true;
}

void RootViewController::validateKeyCommands(bool shown)
{
    // With shown false every command is enabled again: a disabled action ignores its shortcut, so
    // one left disabled would stay dead after the state that ruled it out has passed. allows()
    // still decides when it fires.
    for (QAction* each : std::as_const(keyCommands_))
        each->setEnabled(!shown || allows(each));
}

bool RootViewController::isPresenting() const
{
    if (presentedViewController())
        return true;
    // Also counts visible windows that hang on this one without being presented through it, such
    // as the progress panel, whose parent is the presenter's window. Windows without a parent do
    // not count.
    const QWidget* own = window();
    for (QWidget* each : QApplication::topLevelWidgets())
        if (each != own && each->isVisible() && each->parentWidget() && each->parentWidget()->window() == own)
            return true;
    return false;
}

void RootViewController::viewDidLoad()
{
    pantry::ViewControllerBase::viewDidLoad();
    // Before the widget has a width, 1024 stands in for it; the first resize afterwards corrects
    // the choice.
    layoutFor(width() > 0 ? width() : 1024);
    QPointer<RootViewController> weak(this);
    // Looks the layout up at each call rather than capturing it, so the handler stays right after
    // a swap.
    Content::changeHandler() = [weak] {
        if (!weak)
            return;
        if (weak->regular_)
            weak->regular_->showContent(Content::current());
        else if (weak->compact_)
            weak->compact_->showContent(Content::current());
    };
    // Read after layoutFor(), which has just set the flag for the layout it built.
    if (!pantry::Appearance::prefersCompactAppearance()) {
        auto* splash = new QWidget(this);
        splash->setAutoFillBackground(true);
        pantry::setPaletteColor(splash, QPalette::Window, pantry::Color::background());
        splash->setGeometry(rect());
        splash->raise();
        splash->show();
        splash_ = splash;
    }
}

void RootViewController::viewWillAppear(bool animated)
{
    pantry::ViewControllerBase::viewWillAppear(animated);
    // Once the cover is gone, later appearances end here.
    if (!splash_)
        return;
    auto* fade = new platform::Animator(0.3, 1.0, splash_);
    QPointer<QWidget> splash = splash_;
    // Fades through the palette's window colour: at progress 0.25 its alpha is 0.75. The QPointer
    // copy covers a splash deleted while the animation runs.
    fade->addAnimations([splash](double progress) {
        if (!splash)
            return;
        QPalette colors = splash->palette();
        QColor color = colors.color(QPalette::Window);
        color.setAlphaF(float(1.0 - progress));
        colors.setColor(QPalette::Window, color);
        splash->setPalette(colors);
    });
    fade->addCompletion([this, splash](bool) {
        if (splash)
            splash->deleteLater();
        // From here on resizes and layout swaps no longer touch the cover, which deleteLater()
        // removes in the event loop.
        splash_ = nullptr;
    });
    fade->start();
}

void RootViewController::resizeEvent(QResizeEvent* event)
{
    pantry::ViewControllerBase::resizeEvent(event);
    // May replace the layout, so the geometry is set afterwards, on whichever one stands then.
    // Before the view is loaded no layout is built.
    if (isViewLoaded())
        layoutFor(event->size().width());
    if (QWidget* layout = layoutWidget())
        layout->setGeometry(rect());
    if (splash_)
        splash_->setGeometry(rect());
}

QWidget* RootViewController::layoutWidget() const
{
    if (regular_)
        return regular_;
    return compactContainer_;
}

void RootViewController::layoutFor(int width)
{
    const bool compact = isCompactWidth(width);
    // Most resizes end here: the layout of the wanted kind already stands.
    if (compact ? bool(compact_) : bool(regular_))
        return;
    // The old layout goes first; the compact-appearance flag is set before the new one loads.
    pantry::Appearance::prefersCompactAppearance() = compact;
    // True only while the old layout is being taken down, not while the new one is built.
    isTransitioning_ = true;
    if (compact)
        removeRegularLayout();
    else
        removeCompactLayout();
    isTransitioning_ = false;
    if (compact)
        buildCompactLayout();
    else
        buildRegularLayout();
    if (QWidget* layout = layoutWidget()) {
        layout->setGeometry(rect());
        layout->show();
    }
    // A layout built later would otherwise lie above the cover.
    if (splash_)
        splash_->raise();
}

void RootViewController::removeRegularLayout()
{
    if (compact_ || !regular_)
        return;
    takeDown(regular_);
}

void RootViewController::removeCompactLayout()
{
    if (regular_ || !compactContainer_)
        return;
    takeDown(compactContainer_);
    // Goes with its container: layoutFor() and buildCompactLayout() take a set compact_ for a
    // standing layout and would not build another.
    compact_ = nullptr;
}

void RootViewController::buildRegularLayout()
{
    if (regular_)
        return;
    // The constructor shows the current section itself, so no further call is needed.
    regular_ = new RegularViewController(this);
}

void RootViewController::buildCompactLayout()
{
    if (compact_)
        return;
    auto* compact = new RootViewControllerCompactViewController;
    compactContainer_ = new WindowNavigationController(compact, this);
    compact_ = compact;
    // Called once compact_ is set, so that anything it reaches through compactController() finds
    // the new layout.
    compact->loadSections();
}

void RootViewController::popCompactToRoot(bool animated)
{
    if (compactContainer_)
        compactContainer_->popToRoot(animated);
}

void RootViewController::newRecipe()
{
    Content& recipes = Content::recipes();
    recipes.loadIfNeeded();
    recipes.newRecipe(true);
}

void RootViewController::scanRecipe()
{
    // With a recipe screen in the window the scanner waits behind the guard, as an edit may be
    // open; without one there is nothing to ask about.
    if (recipeViewController(window())) {
        CancelEditingGuard::run(this, [this] { presentScanner(); });
        return;
    }
    presentScanner();
}

void RootViewController::presentScanner()
{
    const auto& make = AppServices::shared().makeScanner;
    // Without a maker, or when it returns null, the command does nothing.
    if (!make)
        return;
    if (QWidget* scanner = make())
        present(scanner);
}

void RootViewController::importRecipes()
{
    if (const auto& pick = AppServices::shared().pickDocuments)
        pick(this);
}

void RootViewController::settings()
{
    presentPreferences();
}

void RootViewController::filter()
{
    if (QWidget* field = Content::current().searchController())
        field->setFocus(Qt::ShortcutFocusReason);
}

// Uses the same condition as copy(): a screen, a recipe in it and a link for that recipe.
bool RootViewController::canCopy() const
{
    RecipeScreen* screen = Content::currentRecipeController();
    const auto recipe = screen ? screen->recipe() : nullptr;
    return recipe && recipe->nimoLink();
}

void RootViewController::copy()
{
    RecipeScreen* screen = Content::currentRecipeController();
    const auto recipe = screen ? screen->recipe() : nullptr;
    // Without a link the clipboard keeps what it held.
    if (const auto link = recipe ? recipe->nimoLink() : std::nullopt)
        pantry::URL::writeToPastebaord(*link);
}

void presentPreferences(const QString& page)
{
    RootViewController* root = RootViewController::shared();
    if (!root)
        return;
    const auto& make = AppServices::shared().makePreferences;
    QWidget* preferences = make ? make(page) : nullptr;
    // No maker, or one that returns null, still gets the user an answer: a message that the
    // settings are unavailable, shown in their place.
    if (!preferences) {
        auto* message = new pantry::MessageView;
        message->setImageName(QStringLiteral("gearshape"));
        message->setTitle(localized::text(QStringLiteral(".Settings")));
        message->setText(localized::text(QStringLiteral("content.Unavailable")));
        preferences = message;
    }
    // A link may ask for a page while a sheet is up (the access alert of a settings page):
    // the settings come over what is in front.
    auto* front = dynamic_cast<pantry::ViewControllerBase*>(pantry::currentlyPresentedViewController(root));
    (front ? front : root)->present(preferences);
}

} // namespace nimo

#pragma once

#include "framework/ui/ViewController.h"

#include <QList>
#include <QPointer>

class QAction;

namespace nimo {

class Content;
class RegularViewController;
class RootViewControllerCompactViewController;
class WindowNavigationController;

// What both layouts do when the section in front changes.
class RootViewControllerContentController {
public:
    virtual ~RootViewControllerContentController() = default;
    virtual void showContent(Content& content) = 0;
};

// The window's content: the regular layout (sidebar and columns) while the window is wide,
// the compact one (tab pages with a pull-up sheet) while it is narrow, swapped as the window
// is resized. Other screens present sheets and alerts over it (shared()).
class RootViewController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    explicit RootViewController(QWidget* parent = nullptr);
    ~RootViewController() override;

    // The most recently made root controller; none before the window exists.
    static RootViewController* shared();
    // Below this width the window shows the compact layout.
    static bool isCompactWidth(int width);

    RegularViewController* regularController() const;
    RootViewControllerCompactViewController* compactController() const;
    WindowNavigationController* compactContainerController() const;
    bool isTransitioning() const { return isTransitioning_; }
    // A sheet, alert or popover is shown over the window.
    bool isPresenting() const;
    // Pops whatever the compact layout pushed over its tabs.
    void popCompactToRoot(bool animated);

    // The window's key commands: New Recipe, Scan Recipe, Import Recipes…, Settings…, Search…,
    // and Copy of the recipe's link. Each checks whether it may act when it fires.
    QList<QAction*> keyCommands() const { return keyCommands_; }
    QAction* importCommand() const { return import_; }
    // Whether a command may act now: nothing while something is presented, Search only for a
    // searchable section, Copy only with a recipe link to copy.
    bool allows(const QAction* command) const;
    // For a menu being shown, enables the commands that may act; afterwards (shown false)
    // enables them all again, so that their keys reach them and they check for themselves.
    void validateKeyCommands(bool shown);

    void newRecipe();
    void scanRecipe();
    void importRecipes();
    void settings();
    void filter();
    void copy();
    bool canCopy() const;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutFor(int width);
    void removeRegularLayout();
    void removeCompactLayout();
    void buildRegularLayout();
    void buildCompactLayout();
    void presentScanner();
    QWidget* layoutWidget() const;
    QAction* command(const QString& title, const QKeySequence& shortcut, void (RootViewController::*action)());

    QPointer<RegularViewController> regular_;
    QPointer<RootViewControllerCompactViewController> compact_;
    QPointer<WindowNavigationController> compactContainer_;
    QPointer<QWidget> splash_;
    bool isTransitioning_ = false;
    QList<QAction*> keyCommands_;
    QAction* import_ = nullptr;
    QAction* search_ = nullptr;
    QAction* copy_ = nullptr;
};

// Presents the settings over the root controller, on a page ("sync") or at its index.
void presentPreferences(const QString& page = {});

} // namespace nimo

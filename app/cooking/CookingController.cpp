/*
 * Runs the cook mode window. Three lists run in parallel and must stay so: the page models in
 * pages_, the page widgets in cookings_ and the segments of the selector, so that one index means
 * the same recipe in each. cook() gets an index from pages_ and either shows that page or builds a
 * widget for it, and selectCooking() makes the widget, selected_ and the model agree. Popovers and
 * sheets are noted through showPresented(), which lets the step keys pause while one is visible
 * and lets close() take it down.
 */
#include "app/cooking/CookingController.h"

#include "app/cooking/CookViewController.h"
#include "app/cooking/CookingLink.h"
#include "app/cooking/TimerListViewController.h"
#include "app/cooking/TimerViewController.h"
#include "app/library/RecipeSelector.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/services/Planning.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Application.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Localized.h"
#include "framework/ui/NavigationController.h"
#include "framework/ui/ScrollView.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Popover.h"

#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>

namespace nimo {

CookingController::CookingController(QWidget* parent)
    : ViewControllerBase(parent), cookingsSelector_(new pantry::FullScreenSegmentedControl(true, this))
{
    // Keeps this a top-level window even when a parent is given.
    setWindowFlag(Qt::Window);
    setWindowTitle(pantry::localized::text(QStringLiteral("recipe.Cook")));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
}

CookingController::~CookingController()
{
    // The selector is a child widget and is deleted only after this body has run, so it must not
    // keep a pointer to a controller that is already partly destroyed.
    cookingsSelector_->delegate = nullptr;
}

CookingController& CookingController::shared()
{
    // The pointer turns null if the window is ever deleted, and the next call then makes a new one
    // instead of returning a dangling reference.
    static QPointer<CookingController> controller;
    if (!controller)
        controller = new CookingController;
    return *controller;
}

void CookingController::presentOver(QWidget* presenter)
{
    // A window fills the screen its geometry lies on: told its screen alone, it would still
    // fill the first one, where it was made.
    if (QScreen* screen = presenter ? presenter->screen() : nullptr; screen && screen != this->screen()) {
        // A window already on show leaves full screen first, so that the geometry set below is
        // that of a normal window; showFullScreen() then fills the new screen.
        if (isVisible())
            showNormal();
        setScreen(screen);
        setGeometry(screen->availableGeometry());
    }
    loadViewIfNeeded();
    showFullScreen();
    raise();
    activateWindow();
}

void CookingController::viewDidLoad()
{
    ViewControllerBase::viewDidLoad();
    setupKeyCommands();
    closeButton_ = pantry::FullScreenButton::closeButton(this);
    closeButton_->setObjectName(QStringLiteral("cookClose"));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { close(); });
    timerButton_ = new pantry::FullScreenButton(this);
    timerButton_->setObjectName(QStringLiteral("cookTimers"));
    timerButton_->setImageName(QStringLiteral("timer"));
    connect(timerButton_, &QAbstractButton::clicked, this, [this] { presentTimerList(); });
    cookingsSelector_->delegate = this;
    closeButton_->show();
    timerButton_->show();
    placeControls();
}

void CookingController::setupKeyCommands()
{
    // The left and right arrows go through the cmdTowards methods, which swap on and back in a
    // right-to-left layout; the space bar and the vertical arrows mean the same in both.
    const std::pair<QKeySequence, void (CookingController::*)()> commands[] = {
        {QKeySequence(Qt::Key_Space), &CookingController::cmdNext},
        {QKeySequence(Qt::Key_Down), &CookingController::cmdNext},
        {QKeySequence(Qt::Key_Right), &CookingController::cmdTowardsRight},
        {QKeySequence(Qt::SHIFT | Qt::Key_Space), &CookingController::cmdPrev},
        {QKeySequence(Qt::Key_Up), &CookingController::cmdPrev},
        {QKeySequence(Qt::Key_Left), &CookingController::cmdTowardsLeft},
        // Leaves as the close button does.
        {QKeySequence(Qt::Key_Escape), &CookingController::close},
    };
    for (const auto& [keys, action] : commands) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work whichever child of the window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }
}

int CookingController::instructionsGuideWidth() const
{
    // A width of 743 is given whole to the steps, while 744 gives 460 and 1000 gives 618.
    return width() <= narrowWidth ? width() : qRound(width() * 0.618);
}

void CookingController::resizeEvent(QResizeEvent* event)
{
    ViewControllerBase::resizeEvent(event);
    // Hidden pages are resized too, so that selectCooking() has only to switch visibility.
    for (CookViewController* page : std::as_const(cookings_))
        page->setGeometry(rect());
    placeControls();
}

void CookingController::placeControls()
{
    // Resizes and title updates can come before viewDidLoad() has made the buttons. It places the
    // controls itself once they exist.
    if (!closeButton_)
        return;
    const int guide = instructionsGuideWidth();
    // Reckoned from the left, where the steps begin in a left-to-right layout.
    const platform::Mirror mirror(this, rect());
    closeButton_->setGeometry(mirror(QRect(QPoint(11, 11), closeButton_->sizeHint())));
    const QSize timer = timerButton_->sizeHint();
    timerButton_->setGeometry(mirror(QRect(QPoint(guide - 11 - timer.width(), 11), timer)));
    const QSize hint = cookingsSelector_->sizeHint();
    // Leaves at least 22 pixels on either side within the guide: a window 1000 wide has a guide of
    // 618, so the selector is at most 574 wide and then starts at 22.
    const int selectorWidth = std::min(hint.width(), guide - 44);
    cookingsSelector_->setGeometry(
        mirror(QRect(guide / 2 - selectorWidth / 2, height() - 22 - hint.height(), selectorWidth, hint.height())));
    // The pages are siblings that fill the window, so the controls have to be stacked above them
    // to be seen and clicked.
    for (QWidget* control : {static_cast<QWidget*>(cookingsSelector_), static_cast<QWidget*>(timerButton_),
                             static_cast<QWidget*>(closeButton_)})
        control->raise();
}

void CookingController::cook(std::shared_ptr<pantry::Recipe> recipe, const QString& ingredients,
                             const QString& instructions)
{
    loadViewIfNeeded();
    // An index within cookings_ means the recipe already has a page. A new page is appended to the
    // models alone and so gets the index just past the widgets: with two pages open, 1 is an
    // existing page and 2 is one that still needs its widget.
    const qsizetype index = pages_.cook(std::move(recipe), ingredients, instructions);
    if (index < cookings_.size()) {
        selectCooking(int(index));
        cookingsSelector_->select(int(index), false);
        return;
    }
    auto* page = new CookViewController(pages_.cookings()[index], this);
    selected_ = page;
    addCooking(page);
}

void CookingController::cook(const std::shared_ptr<RecipeObject>& recipeObject)
{
    if (!recipeObject)
        return;
    // Looked up before a Recipe is built, since an open page would make no use of it.
    if (const auto open = pages_.indexOf(recipeObject->id())) {
        cookingsSelector_->select(int(*open), true);
        selectCooking(int(*open));
        return;
    }
    // Missing texts become empty ones, so the recipe still gets a page.
    cook(std::make_shared<pantry::Recipe>(recipeObject, true), recipeObject->ingredients().value_or(QString()),
         recipeObject->instructions().value_or(QString()));
}

void CookingController::addCooking(CookViewController* page)
{
    cookings_.append(page);
    // The order matters: the selector needs the new segment before it can select it, and
    // selectCooking() ignores an index that cookings_ does not hold yet.
    updateSelectorTitles();
    page->setGeometry(rect());
    page->loadViewIfNeeded();
    page->lower();
    const int last = int(cookings_.size()) - 1;
    cookingsSelector_->select(last, false);
    selectCooking(last);
    placeControls();
}

void CookingController::removeCooking(CookViewController* page)
{
    // The model and the widget go together, or the indexes after them would no longer match. The
    // widget is hidden at once but deleted from the event loop, so a handler of its own that is
    // still running does not lose its object. selected_ turns null by itself when that happens.
    pages_.remove(page->cookPage());
    cookings_.removeAll(page);
    updateSelectorTitles();
    page->hide();
    page->deleteLater();
}

void CookingController::updateSelectorTitles()
{
    cookingsSelector_->update(pages_.segmentTitles());
    // New titles can change the selector's size hint, so it is placed again.
    placeControls();
}

void CookingController::selectCooking(int index)
{
    // Also covers a selector that reports -1 for no selection.
    if (index < 0 || index >= cookings_.size())
        return;
    for (CookViewController* page : std::as_const(cookings_))
        page->setVisible(page == cookings_[index]);
    selected_ = cookings_[index];
    pages_.select(index);
    selected_->setFocus();
}

// Hides QWidget::close() for callers of this class, so the close button and Escape come straight
// here. It only hides the window and sends no close event, which is why closeEvent() can call it
// without looping.
void CookingController::close()
{
    if (QWidget* shown = presented())
        shown->close();
    hide();
    // Walks a copy, because removeCooking() takes pages out of cookings_.
    for (CookViewController* page : QList<CookViewController*>(cookings_))
        removeCooking(page);
    pages_.removeAll();
    cookings_.clear();
    updateSelectorTitles();
}

void CookingController::closeEvent(QCloseEvent* event)
{
    // Closed by the window manager: cook mode ends as with its close button.
    event->accept();
    // Without pages, accepting the event is enough to take the window away.
    if (!cookings_.isEmpty())
        close();
}

void CookingController::cmdPrev()
{
    // The steps stay put while a popover or sheet is visible over them. One that has been hidden
    // or deleted no longer counts.
    if (presented() || !selected_)
        return;
    selected_->previousInstruction();
}

void CookingController::cmdNext()
{
    if (presented() || !selected_)
        return;
    selected_->nextInstruction();
}

// The arrows point along the reading direction: on in it, back against it.
void CookingController::cmdTowardsRight()
{
    isRightToLeft() ? cmdPrev() : cmdNext();
}

void CookingController::cmdTowardsLeft()
{
    isRightToLeft() ? cmdNext() : cmdPrev();
}

void CookingController::showPresented(QWidget* window)
{
    // Remembers the latest window only, without owning it.
    presented_ = window;
}

QWidget* CookingController::timerAnchor(bool preferWindow) const
{
    // The cast is needed because a const method hands out the window itself as a widget the
    // popover can use.
    if (preferWindow || !selected_)
        return const_cast<CookingController*>(this);
    return selected_->instructionsColumn();
}

void CookingController::presentNewTimer()
{
    auto* sheet = new TimerViewController(0, selected_ ? selected_->page().title() : QString(), this);
    sheet->loadViewIfNeeded();
    // A narrow window anchors the sheet to itself, a wide one to the steps column.
    QWidget* anchor = timerAnchor(width() <= narrowWidth);
    showPresented(platform::Popover::show(sheet, anchor, anchor->rect(), sheet->sizeHint(),
                                          pantry::Color::secondarySystemBackground().resolved(this)));
}

void CookingController::presentTimerList()
{
    auto* list = new TimerListViewController;
    QPointer<CookingController> cookMode(this);
    // The list has no parent while its items load, and either side may be gone by the time they
    // arrive. Both are therefore held weakly, and a list left without a cook mode is deleted here.
    list->loadItems([cookMode, list = QPointer<TimerListViewController>(list)] {
        if (!list)
            return;
        if (!cookMode) {
            list->deleteLater();
            return;
        }
        list->loadViewIfNeeded();
        QRect source = cookMode->timerButton_->rect();
        // A window under 440 wide uses only the leading part of the button as the source: a button
        // of 44 by 44 gives a rectangle of 21 by 43, mirrored in a right-to-left layout.
        if (cookMode->width() < compactWidth)
            source =
                platform::Mirror(cookMode->timerButton_, source)(QRect(0, 0, source.center().x(), source.bottom()));
        cookMode->showPresented(platform::Popover::show(list, cookMode->timerButton_, source, list->sizeHint(),
                                                        pantry::Color::secondarySystemBackground().resolved(list)));
        // The list closes before the new-timer sheet opens, so that presented_ ends up naming the
        // sheet. The connection goes when cook mode does.
        connect(list, &TimerListViewController::newTimerRequested, cookMode, [cookMode] {
            if (QWidget* shown = cookMode->presented())
                shown->close();
            cookMode->presentNewTimer();
        });
    });
}

void CookingController::open(const QString& link)
{
    // A link of no known kind matches none of the branches and does nothing.
    const CookingLink::Target target = CookingLink::target(link);
    if (const auto* web = std::get_if<CookingLink::Web>(&target)) {
        (void)pantry::Application::open(web->url);
    } else if (const auto* recipe = std::get_if<CookingLink::Recipe>(&target)) {
        // A link without an id and an id that finds no recipe end in the same message.
        const auto object = recipe->recipeId ? RecipeObject::find(*recipe->recipeId) : nullptr;
        if (object)
            cook(object);
        else
            pantry::Alert::inform(this, pantry::localized::text(QStringLiteral("recipe.notFoundInCollection")),
                                  QString(), pantry::localized::OK());
    } else if (const auto* timer = std::get_if<CookingLink::Timer>(&target)) {
        auto* sheet = new TimerViewController(timer->seconds, selected_ ? selected_->page().title() : QString(), this);
        sheet->loadViewIfNeeded();
        // Unlike presentNewTimer(), this anchors to the steps column at every width, since the
        // link was tapped there.
        QWidget* anchor = timerAnchor(false);
        showPresented(platform::Popover::show(sheet, anchor, anchor->rect(), sheet->sizeHint(),
                                              pantry::Color::secondarySystemBackground().resolved(this)));
    }
}

void CookingController::presentRecipeSelector()
{
    // Another recipe to cook: those with steps that are not being cooked, the ones planned for
    // the coming days first in plan order, the others as the picker lists them.
    auto* picker = new RecipeSelector;
    picker->withInstructionsOnly = true;
    QPointer<CookingController> cookMode(this);
    // The picker can call these blocks after cook mode is gone, hence the weak pointer. Steps made
    // up only of white space count as none.
    picker->pipeline().excludeBlock = [cookMode](const RecipePipeline::Object& object) {
        return object->instructions().value_or(QString()).trimmed().isEmpty() ||
               (cookMode && cookMode->pages_.isCooking(object->id()));
    };
    // No listed ids are passed, so two recipes that are both unplanned compare as equal.
    const RecipePickerOrder order(pantry::Planning::shared().upcomingRecipeIds(), {});
    // With nothing planned the block stays unset and the picker's own order stands.
    if (!order.isEmpty())
        picker->pipeline().sortBlock = [order](const RecipePipeline::Object& a, const RecipePipeline::Object& b) {
            return order(a->id(), b->id());
        };
    picker->handler = [cookMode](const std::shared_ptr<RecipeObject>& object) {
        if (cookMode)
            cookMode->cook(object);
    };
    picker->loadViewIfNeeded();
    showPresented(platform::Sheet::present(picker->wrapInNavigationController(), this));
}

void CookingController::segmentedControlDidChangeSelection(pantry::FullScreenSegmentedControl* control)
{
    selectCooking(control->selectedIndex());
}

void CookingController::segmentedControlButtonActionTriggered(pantry::FullScreenSegmentedControl*)
{
    presentRecipeSelector();
}

} // namespace nimo

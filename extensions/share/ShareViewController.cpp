/*
 * Runs the share window as a state machine: from reading it moves to found, alreadyAdded or
 * notFound on the page loader's report, goes through saving, and ends as completed or cancelled.
 * beginRequest starts the Dishview, whose reports come back through Handler; save passes the shown
 * recipe to ShareSaving, which returns to complete or failSave. State changes go through setState,
 * which signals listeners. Callbacks that may outlast the window hold it by QPointer. placeButtons
 * computes the layout by hand, so a change of a button's text or of the scroll bars has to be
 * followed by a call to it.
 */
#include "extensions/share/ShareViewController.h"

#include "app/store/RecipeObject.h"
#include "extensions/share/ShareSaving.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "framework/viewer/RecipeViewController.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Symbols.h"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nimo {

namespace localized = pantry::localized;

namespace {

// The buttons sit this far from the window's top corners.
constexpr int shareButtonMargin = 3;
// A report fades in over this long.
constexpr double revealSeconds = 0.5;

// The view takes ownership of the effect, and setting another deletes the one before, so the
// returned pointer holds only until the view's effect is next changed.
QGraphicsOpacityEffect* makeUnseen(QWidget* view)
{
    auto* unseen = new QGraphicsOpacityEffect(view);
    unseen->setOpacity(0);
    view->setGraphicsEffect(unseen);
    return unseen;
}

// Shows a view from nothing to whole while the loading indicator stops.
void fadeIn(QWidget* view, QProgressBar* loading)
{
    // The recipe view comes here already unseen; the fresh effect replaces that one and is the one
    // the animation drives.
    QGraphicsOpacityEffect* fading = makeUnseen(view);
    view->show();
    auto* reveal = new platform::Animator(revealSeconds, 1.0, view);
    reveal->addAnimations([fading](double progress) { fading->setOpacity(progress); });
    reveal->addCompletion([view](bool) { view->setGraphicsEffect(nullptr); });
    loading->hide();
    reveal->start();
}

} // namespace

NotFoundView::NotFoundView(QWidget* parent) : QWidget(parent), symbol_(new QLabel(this)), text_(new QLabel(this))
{
    // The view covers the whole window, so it must let clicks through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    symbol_->setAlignment(Qt::AlignCenter);
    text_->setText(localized::text(QStringLiteral("ext.NotFound")));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setFont(pantry::Font::smallCaps(pantry::Font::preferredFont(
        pantry::TextStyle::title3, pantry::FontWeight::semibold, pantry::UIFontDescriptorSystemDesign::rounded)));
    pantry::setPaletteColor(text_, QPalette::WindowText, pantry::Color::text());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(symbol_);
    // The blank line under the symbol is one of the footnote's.
    layout->addSpacing(QFontMetrics(pantry::Font::preferredFont(pantry::TextStyle::footnote)).lineSpacing());
    layout->addWidget(text_);
    layout->addStretch(1);
    drawSymbol();
}

QString NotFoundView::text() const
{
    return text_->text();
}

bool NotFoundView::event(QEvent* event)
{
    // The symbol is a pixmap with its tint already painted in, so a new palette or style needs a
    // new drawing.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        drawSymbol();
    return QWidget::event(event);
}

void NotFoundView::drawSymbol()
{
    const int side = QFontMetrics(pantry::Font::preferredFont(pantry::TextStyle::largeTitle)).height();
    symbol_->setPixmap(platform::Symbols::pixmap(QStringLiteral("bookmark.slash.fill"), side,
                                                 pantry::Color::applicationTint().resolved(this), devicePixelRatioF()));
}

// Hands the page loader's reports to the window for as long as it is there.
class ShareViewController::Handler : public DishviewHandler {
public:
    explicit Handler(ShareViewController* window) : window_(window) { }
    void recipeNotFound() override
    {
        if (window_)
            window_->recipeNotFound();
    }
    void recipeFound(const pantry::Pantry& result) override
    {
        if (window_)
            window_->recipeFound(result);
    }

private:
    // Goes null when the window is destroyed; the handler can live a little longer, since the
    // Dishview holds it strongly while it reports.
    QPointer<ShareViewController> window_;
};

ShareViewController::ShareViewController(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    pantry::setPaletteColor(this, QPalette::Window, pantry::Color::background());
    setWindowTitle(QStringLiteral("Nimo"));
    if (isWindow())
        platform::Placement::placeOnScreen(this, QSize(900, 700));

    loading_ = new QProgressBar(this);
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedWidth(160);

    label_ = new NotFoundView(this);
    label_->hide();

    closeButton_ = pantry::FullScreenButton::closeButton(this);
    closeButton_->setToolTip(localized::text(QStringLiteral(".Cancel")));
    closeButton_->setShortcut(QKeySequence::Cancel);
    connect(closeButton_, &QAbstractButton::clicked, this, &ShareViewController::cancel);
    placeButtons();
}

ShareViewController::~ShareViewController() = default;

pantry::RecipeViewController* ShareViewController::recipeController() const
{
    return recipeController_;
}

pantry::FullScreenButton* ShareViewController::saveButton() const
{
    return saveButton_;
}

void ShareViewController::beginRequest(const QList<ShareItem>& items)
{
    // The window must keep the handler itself, because the Dishview holds it weakly and would
    // otherwise report to nobody. Both are in place before load, which starts the work.
    handler_ = std::make_shared<Handler>(this);
    dishview_ = std::make_shared<Dishview>(handler_);
    dishview_->load(items);
}

void ShareViewController::recipeNotFound()
{
    // Only the first report counts, and none after the request was cancelled.
    if (state_ != State::reading)
        return;
    label_->raise();
    fadeIn(label_, loading_);
    closeButton_->raise();
    setState(State::notFound);
}

void ShareViewController::recipeFound(const pantry::Pantry& result)
{
    if (state_ != State::reading)
        return;
    auto* button = new pantry::FullScreenButton(this);
    button->setText(localized::text(QStringLiteral("ext.AddToNimo")));
    button->setImageName(QStringLiteral("plus.circle"));
    connect(button, &QAbstractButton::clicked, this, &ShareViewController::save);
    const auto id = result.id();
    // The recipe is looked up in the collection by its id; a result without an id counts as new.
    const bool existing = id && RecipeObject::find(*id);
    if (existing) {
        button->setText(localized::text(QStringLiteral("ext.AlreadyAddedToNimo")));
        button->setEnabled(false);
    }
    saveButton_ = button;
    // The classifier's models are not needed again in this process.
    pantry::Pantry::invalidate();

    auto* screen = new pantry::RecipeViewController(this);
    screen->isViewer = true;
    screen->loadViewIfNeeded();
    screen->setPantry(std::make_shared<pantry::Pantry>(result), true);
    recipeController_ = screen;
    for (QScrollBar* bar : screen->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical)
            bar->installEventFilter(this);
    // The recipe is laid out unseen and fades in a turn later, so that its first layout never shows.
    makeUnseen(screen);
    screen->show();
    placeButtons();
    // The viewer was made after the buttons and fills the window, so both are raised above it. The
    // new button also needs its own show, as a child added to a window already shown stays hidden.
    closeButton_->raise();
    button->show();
    button->raise();
    setState(existing ? State::alreadyAdded : State::found);
    // The window may be gone by the next turn of the queue; both pointers are then null.
    QPointer<pantry::RecipeViewController> shown(screen);
    QPointer<QProgressBar> loading(loading_);
    platform::Queue::main().async([shown, loading] {
        if (shown && loading)
            fadeIn(shown, loading);
    });
}

void ShareViewController::save()
{
    // A recipe that is in the collection already needs no save, and the request completes at once.
    if (state_ == State::alreadyAdded || !recipeController_ || !recipeController_->recipe()) {
        complete();
        return;
    }
    // While a save runs the state is saving, so a second call stops here and does not start
    // another one.
    if (state_ != State::found)
        return;
    // The state changes before the save begins, because ShareSaving::save can call failed before
    // it returns; set afterwards, saving would overwrite the found that failSave restores and
    // block another try.
    setState(State::saving);
    if (saveButton_) {
        saveButton_->setText(localized::text(QStringLiteral("ext.AddingToNimo")) +
                             localized::text(QStringLiteral("...")));
        saveButton_->setEnabled(false);
        placeButtons();
    }
    QPointer<ShareViewController> guard(this);
    ShareSaving::save(
        recipeController_->recipe(),
        [guard] {
            if (guard)
                guard->complete();
        },
        [guard](const QString& reason) {
            if (guard)
                guard->failSave(reason);
        });
}

void ShareViewController::failSave(const QString& reason)
{
    // The user is told and can try again; nothing pretends the recipe was added.
    if (saveButton_) {
        saveButton_->setText(localized::text(QStringLiteral("ext.AddToNimo")));
        saveButton_->setEnabled(true);
        placeButtons();
    }
    // Back in found, save can run again. The state is restored before the signal, so listeners
    // already see it.
    setState(State::found);
    emit saveFailed(reason);
    pantry::Alert::inform(this, localized::text(QStringLiteral("ext.NotAdded")), reason, localized::OK());
}

void ShareViewController::complete()
{
    // Completed and cancelled are final, so one request emits at most one of the two signals. A
    // window closed after completing runs cancel, which then does nothing.
    if (state_ == State::completed || state_ == State::cancelled)
        return;
    setState(State::completed);
    emit completed();
}

void ShareViewController::cancel()
{
    if (state_ == State::completed || state_ == State::cancelled)
        return;
    // An answer of the page loader after this is dropped.
    dishview_.reset();
    setState(State::cancelled);
    emit cancelled();
}

void ShareViewController::setState(State state)
{
    state_ = state;
    emit stateChanged();
}

void ShareViewController::closeEvent(QCloseEvent* event)
{
    cancel();
    event->accept();
}

void ShareViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

// The recipe view is laid out before the saving button, whose place depends on where the scroll
// bar ends up. In a window 900 wide with a 14 wide bar and a 150 wide button, the button's left
// edge is 900 - 3 - 14 - 150 = 733, which leaves 3 pixels before the bar at 886.
void ShareViewController::placeButtons()
{
    loading_->move((width() - loading_->width()) / 2, (height() - loading_->sizeHint().height()) / 2);
    label_->setGeometry(rect());
    if (recipeController_)
        recipeController_->setGeometry(rect());
    // Close leads, saving trails, as the window reads.
    const platform::Mirror mirror(this, rect());
    closeButton_->setFixedSize(closeButton_->sizeHint());
    closeButton_->setGeometry(mirror(QRect(QPoint(shareButtonMargin, shareButtonMargin), closeButton_->sizeHint())));
    if (saveButton_) {
        saveButton_->setFixedSize(saveButton_->sizeHint());
        saveButton_->setGeometry(
            mirror(QRect(QPoint(width() - shareButtonMargin - scrollBarInset() - saveButton_->width(), shareButtonMargin),
                         saveButton_->sizeHint())));
    }
}

int ShareViewController::scrollBarInset() const
{
    int inset = 0;
    if (!recipeController_)
        return inset;
    const int buttonsBottom = shareButtonMargin + (saveButton_ ? saveButton_->height() : 0);
    for (const QScrollBar* bar : recipeController_->findChildren<QScrollBar*>()) {
        if (bar->orientation() != Qt::Vertical || !bar->isVisible())
            continue;
        // Reckoned from the left as the buttons are: a right-to-left layout has its bar on the left.
        const QRect shown = platform::Mirror(this, rect())(QRect(bar->mapTo(this, QPoint()), bar->size()));
        // Only a bar that reaches up beside the buttons and touches the trailing edge counts. With
        // a width of 900, a bar from 886 to 899 passes, as 899 is at least 897, and gives an inset
        // of 14.
        if (shown.top() < buttonsBottom && shown.right() >= width() - shareButtonMargin)
            inset = std::max(inset, width() - shown.left());
    }
    return inset;
}

bool ShareViewController::eventFilter(QObject* watched, QEvent* event)
{
    // A scroll bar that comes or goes as the recipe's length changes moves the Add button aside.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        placeButtons();
    return QWidget::eventFilter(watched, event);
}

} // namespace nimo

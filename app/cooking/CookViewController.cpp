#include "app/cooking/CookViewController.h"

#include "app/shell/AppServices.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/ScrollView.h"
#include "framework/ui/View.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/HeldDark.h"
#include "platform/ui/Mirror.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace nimo {

namespace {

// A ticked ingredient line is veiled, an unticked one nearly clear.
constexpr double cookTickedAlpha = 0.8;
constexpr double cookUntickedAlpha = 0.02;
// A horizontal swipe this far (in wheel units) flips the page.
constexpr double cookSwipeThreshold = 60;
// A drag with the mouse this far across, more across than down, flips it too.
constexpr int cookDragThreshold = 40;

} // namespace

CookViewController::CookViewController(std::shared_ptr<CookPage> page, QWidget* parent)
    : CookViewControllerBase(std::move(page), parent)
{
}

CookViewController::~CookViewController() = default;

void CookViewController::viewDidLoad()
{
    CookViewControllerBase::viewDidLoad();
    instructions()->linkTapDelegate = this;
    instructionsColumn()->setShowsScrollIndicator(false);

    handle_ = new pantry::Button(container());
    handle_->setObjectName(QStringLiteral("cookPageHandle"));
    pointHandle(0);
    handle_->setContentTintColor(pantry::Color::quinaryText());
    handle_->setFixedSize(22, 44);
    handle_->hide();
    connect(handle_, &QAbstractButton::clicked, this, [this] { flipPage(); });

    for (QWidget* watched : {instructions()->viewport(), ingredients()->viewport(), instructionsColumn()->viewport(),
                             ingredientsColumn()->viewport()})
        watched->installEventFilter(this);
    relayout();
}

QList<CookOverlay*> CookViewController::makeInstructionOverlays()
{
    QList<CookOverlay*> overlays;
    for (qsizetype i = 0; i < page().instructionParagraphRanges().size(); ++i)
        overlays.append(new CookOverlay(instructionsColumn()->documentView()));
    for (CookOverlay* overlay : overlays)
        overlay->show();
    return overlays;
}

QList<CookOverlay*> CookViewController::makeIngredientOverlays()
{
    QList<CookOverlay*> overlays;
    for (qsizetype i = 0; i < page().ingredientParagraphRanges().size(); ++i) {
        auto* overlay = new CookOverlay(ingredientsColumn()->documentView());
        overlay->setAlpha(cookUntickedAlpha);
        overlay->show();
        connect(overlay, &CookOverlay::clicked, this, [this, i] { toggleIngredient(int(i)); });
        overlays.append(overlay);
    }
    return overlays;
}

bool CookViewController::isTicked(int line) const
{
    return line >= 0 && line < ingredientOverlays().size() && ingredientOverlays()[line]->alpha() >= 0.1;
}

void CookViewController::toggleIngredient(int line)
{
    if (line < 0 || line >= ingredientOverlays().size())
        return;
    CookOverlay* overlay = ingredientOverlays()[line];
    const bool tick = overlay->alpha() < 0.1;
    overlay->setAlpha(tick ? cookTickedAlpha : cookUntickedAlpha);
    overlay->setTakesTouches(tick);
}

int CookViewController::cookModeWidth() const
{
    return parentWidget() ? parentWidget()->width() : width();
}

void CookViewController::placeContainer(int x, int width)
{
    pageX_ = x;
    container()->setGeometry(platform::Mirror(this, rect())(QRect(x, 0, width, height())));
}

void CookViewController::pointHandle(int x)
{
    const QString points = x < 0 ? QStringLiteral("chevron.compact.left") : QStringLiteral("chevron.compact.right");
    handle_->setImageName(platform::Mirror(this, rect()).symbol(points));
}

void CookViewController::showEvent(QShowEvent* event)
{
    CookViewControllerBase::showEvent(event);
    runScreenLockPolicy();
}

void CookViewController::hideEvent(QHideEvent* event)
{
    CookViewControllerBase::hideEvent(event);
    runScreenLockPolicy();
}

void CookViewController::resizeEvent(QResizeEvent* event)
{
    CookViewControllerBase::resizeEvent(event);
    if (isViewLoaded())
        relayout();
}

void CookViewController::relayout()
{
    if (panning_ || relayingOut_ || !handle_)
        return;
    relayingOut_ = true;
    const int pageWidth = width();
    narrow_ = cookModeWidth() <= narrowWidth;
    const bool onIngredients = narrow_ && pageX() < 0;
    placeContainer(onIngredients ? -pageWidth : 0, narrow_ ? 2 * pageWidth : pageWidth);
    // Side by side both columns show: the pages come back with the steps.
    pointHandle(pageX());
    setColumnFraction(narrow_ ? 0.5 : 0.382);
    // Side by side the ingredients are a dark column; as a page of their own they look like
    // the rest of the program, and the handle over them stays in sight.
    platform::holdDark(ingredientsColumn(), !narrow_);

    handle_->setVisible(narrow_);
    applyFonts();
    relayingOut_ = false;
    updateInsets();
    platform::Queue::main().async([page = QPointer<CookViewController>(this)] {
        if (page)
            page->updateInsets();
    });
}

void CookViewController::applyFonts()
{
    using pantry::FontWeight;
    using pantry::TextStyle;
    using pantry::Font::preferredFont;
    using Design = pantry::UIFontDescriptorSystemDesign;
    const bool small = width() < 1024;
    const TextStyle steps = small ? TextStyle::title2 : TextStyle::title1;
    instructions()->setTextFont(preferredFont(steps, FontWeight::medium, Design::rounded));
    instructions()->setMarkdownBoldFont(preferredFont(steps, FontWeight::bold, Design::rounded));
    instructions()->setMarkdownItalicFont(pantry::Font::italic(preferredFont(steps, FontWeight::medium)));
    instructions()->setMarkdownBoldItalicFont(pantry::Font::italic(preferredFont(steps, FontWeight::bold)));
    ingredients()->setTextFont(
        preferredFont(small ? TextStyle::title3 : TextStyle::title2, FontWeight::regular, Design::rounded));
    const double side = small ? 40 : 80;
    const QMarginsF stepsInset = instructions()->textContainerInset();
    instructions()->setTextContainerInset(QMarginsF(side, stepsInset.top(), side, stepsInset.bottom()));
    ingredients()->setTextContainerInset(QMarginsF(side, 80, side, 80));
}

void CookViewController::updateInsets()
{
    if (relayingOut_ || !handle_)
        return;
    relayingOut_ = true;
    layoutInstructionsOverlays();
    const auto& overlays = instructionOverlays();
    const double a = overlays.isEmpty() ? 0 : overlays.first()->height() * 0.5;
    const double z = overlays.isEmpty() ? 0 : overlays.last()->height() * 0.5;
    const double half = height() * 0.5;
    const QMarginsF stepsInset = instructions()->textContainerInset();
    const QMarginsF wanted(stepsInset.left(), std::max(half - a, 80.0), stepsInset.right(), std::max(half - z, 80.0));
    if (wanted != stepsInset)
        instructions()->setTextContainerInset(wanted);

    const QMarginsF listInset = ingredients()->textContainerInset();
    const int listHeight = ingredients()->heightForWidth(ingredients()->width()) - qRound(listInset.top()) + 80;
    const double centring = std::max((ingredientsColumn()->viewport()->height() - listHeight) * 0.5, 0.0);
    const QMarginsF wantedList(listInset.left(), 80 + centring, listInset.right(), 80);
    if (wantedList != listInset)
        ingredients()->setTextContainerInset(wantedList);

    // The handle leads to the page beside: at the far edge of the steps, the near edge of
    // the ingredients.
    const platform::Mirror mirror(container(), container()->rect());
    const QRect steps = mirror(instructionsColumn()->geometry());
    const int handleX = std::max(steps.right() - 6 - handle_->width(), -pageX() + 6);
    handle_->setGeometry(mirror(QRect(QPoint(handleX, height() / 2 - handle_->height() / 2), handle_->size())));
    handle_->raise();
    relayingOut_ = false;
    layoutInstructionsOverlays();
    layoutIngredientsOverlays();
}

void CookViewController::previousInstruction()
{
    if (currentInstruction() > 0)
        scrollToInstruction(currentInstruction() - 1);
}

void CookViewController::nextInstruction()
{
    if (currentInstruction() + 1 < instructionCount())
        scrollToInstruction(currentInstruction() + 1);
}

void CookViewController::flipPage()
{
    movePage(pageX() < 0 ? 0 : -width());
}

void CookViewController::movePage(int x)
{
    panning_ = true;
    pointHandle(x);
    const int from = pageX();
    QPointer<CookViewController> page(this);
    pantry::View::animate(
        0.5, 1.0,
        [page, from, x](double p) {
            if (page)
                page->placeContainer(qRound(from + (x - from) * p), page->container()->width());
        },
        [page](bool) {
            if (!page)
                return;
            page->panning_ = false;
            page->updateInsets();
        },
        this);
}

void CookViewController::stepTap(const QPoint& inPage)
{
    if (inPage.y() >= height() * 0.5)
        nextInstruction();
    else
        previousInstruction();
}

void CookViewController::ingredientTap(const QPoint& inDocument)
{
    for (int line = 0; line < ingredientOverlays().size(); ++line) {
        CookOverlay* overlay = ingredientOverlays()[line];
        if (!overlay->takesTouches() && overlay->geometry().contains(inDocument)) {
            toggleIngredient(line);
            return;
        }
    }
}

bool CookViewController::textViewShouldBeginLinkTap(pantry::TextView* view, const QPoint& point)
{
    const QPoint inDocument = view->viewport()->mapTo(instructionsColumn()->documentView(), point);
    for (CookOverlay* overlay : instructionOverlays()) {
        if (overlay->alpha() < 0.01 && overlay->geometry().contains(inDocument))
            return true;
    }
    return false;
}

bool CookViewController::dragAcross(QObject* watched, QEvent* event)
{
    if (!qobject_cast<QWidget*>(watched))
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton)
            dragStart_ = mouse->globalPosition().toPoint();
        dragged_ = false;
        return false;
    case QEvent::MouseMove: {
        if (!dragStart_ || !(mouse->buttons() & Qt::LeftButton) || dragged_)
            return dragged_;
        const QPoint moved = mouse->globalPosition().toPoint() - *dragStart_;
        if (std::abs(moved.x()) < cookDragThreshold || std::abs(moved.x()) <= std::abs(moved.y()))
            return false;
        dragged_ = true;
        // Pulling the steps aside brings in the ingredients beside them (on their left in a
        // right-to-left layout), pulling the other way brings the steps back.
        movePage((moved.x() < 0) != isRightToLeft() ? -width() : 0);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // The click that ends a drag is no tap on a step or an ingredient.
        const bool dragged = std::exchange(dragged_, false);
        dragStart_.reset();
        return dragged;
    }
    default:
        return false;
    }
}

bool CookViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The texts were laid out anew (fonts, widths, insets): the veils and the insets follow
    // the paragraphs where they now are.
    if (event->type() == QEvent::Resize &&
        (watched == instructions()->viewport() || watched == ingredients()->viewport()))
        QTimer::singleShot(0, this, [this] { updateInsets(); });
    if (narrow_ && dragAcross(watched, event))
        return true;
    if (event->type() == QEvent::Wheel && narrow_) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        if (std::abs(delta.x()) > std::abs(delta.y())) {
            horizontalSwipe_ += delta.x();
            if (std::abs(horizontalSwipe_) >= cookSwipeThreshold) {
                // Only the direction decides, not how far the swipe went.
                movePage((horizontalSwipe_ < 0) != isRightToLeft() ? -width() : 0);
                horizontalSwipe_ = 0;
            }
            return true;
        }
    }
    if (event->type() != QEvent::MouseButtonRelease)
        return CookViewControllerBase::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QPoint point = mouse->position().toPoint();
    if (watched == instructions()->viewport()) {
        const bool onLink = instructions()->link(point).has_value();
        if (onLink && textViewShouldBeginLinkTap(instructions(), point))
            return false;
        stepTap(widget->mapTo(this, point));
        // The click was the page's, a link in another step being text like any other: it
        // goes no further, so the column behind does not take it as a second one.
        return true;
    } else if (watched == instructionsColumn()->viewport()) {
        // A link's click comes here too once the text has opened it. The blank bands above
        // the first step and below the last are the text's insets, outside the part that
        // shows its lines: clicks there reach the column only.
        QWidget* lines = instructions()->viewport();
        if (!lines->rect().contains(lines->mapFrom(widget, point)))
            stepTap(widget->mapTo(this, point));
    } else if (watched == ingredients()->viewport()) {
        ingredientTap(widget->mapTo(ingredientsColumn()->documentView(), point));
    }
    return false;
}

} // namespace nimo

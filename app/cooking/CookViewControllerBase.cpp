#include "app/cooking/CookViewControllerBase.h"

#include "app/cooking/CookingController.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Color.h"
#include "framework/ui/Controls.h"
#include "framework/ui/Font.h"
#include "framework/ui/ScrollView.h"
#include "framework/ui/View.h"
#include "platform/ui/Mirror.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace nimo {

CookOverlay::CookOverlay(QWidget* parent) : QWidget(parent)
{
    setTakesTouches(false);
}

void CookOverlay::setAlpha(double alpha)
{
    if (qFuzzyCompare(alpha_ + 1, alpha + 1))
        return;
    alpha_ = alpha;
    update();
}

void CookOverlay::setColor(std::optional<QColor> color)
{
    color_ = std::move(color);
    update();
}

void CookOverlay::paintEvent(QPaintEvent*)
{
    if (alpha_ <= 0)
        return;
    QPainter painter(this);
    QColor color = color_.value_or(pantry::Color::background().resolved(this));
    color.setAlphaF(float(std::clamp(alpha_, 0.0, 1.0)));
    painter.fillRect(rect(), color);
}

void CookOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

CookViewControllerBase::CookViewControllerBase(std::shared_ptr<CookPage> page, QWidget* parent)
    : ViewControllerBase(parent), page_(std::move(page)), container_(new QWidget(this))
{
}

CookViewControllerBase::~CookViewControllerBase()
{
    if (ingredients_)
        ingredients_->delegate = nullptr;
    if (instructions_) {
        instructions_->delegate = nullptr;
        instructions_->linkTapDelegate = nullptr;
    }
}

void CookViewControllerBase::viewDidLoad()
{
    ViewControllerBase::viewDidLoad();
    if (size().isEmpty())
        resize(500, 500);
    container_->setGeometry(rect());

    using pantry::FontWeight;
    using pantry::TextStyle;
    using pantry::Font::preferredFont;
    using Design = pantry::UIFontDescriptorSystemDesign;

    ingredientsColumn_ = new pantry::ColumnStackView(container_);
    // Before the texts are styled, so they take the dark colours from the start.
    platform::AppearanceState::shared().forceDark(ingredientsColumn_);
    instructionsColumn_ = new pantry::ColumnStackView(container_);
    ingredients_ = new pantry::IngredientsTextView;
    instructions_ = new pantry::TextView;
    ingredientsColumn_->stackView()->addArrangedSubview(ingredients_);
    instructionsColumn_->stackView()->addArrangedSubview(instructions_);
    // Made after the page may already show.
    ingredientsColumn_->show();
    instructionsColumn_->show();

    for (pantry::TextView* view : {static_cast<pantry::TextView*>(ingredients_), instructions_}) {
        view->setEditable(false);
        view->setSelectable(false);
    }
    ingredients_->setString(page_->ingredientsText());
    ingredients_->setAlwaysTintsAmountsAndUnits(true);
    ingredients_->setTextFont(preferredFont(TextStyle::title1, FontWeight::regular, Design::rounded));
    ingredients_->setHasParagraphs(true);
    ingredients_->setShowsParagraphNumbers(false);
    ingredients_->setMarkdownEnabled(false);
    ingredients_->delegate = this;

    instructions_->delegate = this;
    instructions_->setString(page_->instructionsText());
    instructions_->setTextFont(preferredFont(TextStyle::largeTitle, FontWeight::medium, Design::rounded));
    instructions_->setMarkdownBoldFont(preferredFont(TextStyle::largeTitle, FontWeight::bold, Design::rounded));
    instructions_->setMarkdownItalicFont(
        pantry::Font::italic(preferredFont(TextStyle::largeTitle, FontWeight::medium)));
    instructions_->setMarkdownBoldItalicFont(
        pantry::Font::italic(preferredFont(TextStyle::largeTitle, FontWeight::bold)));
    instructions_->setLineHeightMultiple(1.5);
    instructions_->setParagraphSpacingMultiple(1.5);
    instructions_->setHasParagraphs(true);
    instructions_->setShowsParagraphNumbers(true);
    instructions_->setMarkdownEnabled(true);
    instructions_->setParsesDuration(true);

    ingredientsColumn_->setDarken(true);
    setColumnFraction(0.382);
    connect(instructionsColumn_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { layoutInstructionsOverlays(); });
}

void CookViewControllerBase::resizeEvent(QResizeEvent* event)
{
    ViewControllerBase::resizeEvent(event);
    if (isViewLoaded())
        placeColumns();
}

void CookViewControllerBase::setColumnFraction(double fraction)
{
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    placeColumns();
}

void CookViewControllerBase::placeColumns()
{
    if (!ingredientsColumn_)
        return;
    const int width = container_->width();
    const int height = container_->height();
    const int ingredientsWidth = qRound(width * fraction_);
    const platform::Mirror mirror(container_, container_->rect());
    instructionsColumn_->setGeometry(mirror(QRect(0, 0, width - ingredientsWidth, height)));
    ingredientsColumn_->setGeometry(mirror(QRect(width - ingredientsWidth, 0, ingredientsWidth, height)));
}

QRectF CookViewControllerBase::paragraphRect(const pantry::TextViewBase* view, pantry::NSRange range,
                                             const pantry::ColumnStackView* column)
{
    const QRectF first = view->caretRect(range.location);
    const QRectF last = view->caretRect(range.end());
    const QWidget* document = column->documentView();
    const QPointF top = view->mapTo(document, first.topLeft().toPoint());
    const double height = std::max(last.bottom() - first.top(), first.height());
    return QRectF(top.x(), top.y(), view->width(), height);
}

void CookViewControllerBase::ensureOverlays()
{
    if (overlaysMade_ || !isViewLoaded())
        return;
    overlaysMade_ = true;
    instructionOverlays_ = makeInstructionOverlays();
    ingredientOverlays_ = makeIngredientOverlays();
}

namespace {

void placeCookOverlay(CookOverlay* overlay, const QRectF& paragraph, const pantry::ColumnStackView* column)
{
    if (!overlay)
        return;
    const QRectF frame(40, paragraph.top(), column->width() - 80, paragraph.height());
    overlay->setGeometry(frame.adjusted(0, -10, 0, 10).toRect());
    overlay->raise();
}

} // namespace

void CookViewControllerBase::layoutIngredientsOverlays()
{
    ensureOverlays();
    const auto& ranges = page_->ingredientParagraphRanges();
    for (qsizetype i = 0; i < ranges.size() && i < ingredientOverlays_.size(); ++i)
        placeCookOverlay(ingredientOverlays_[i], paragraphRect(ingredients_, ranges[i], ingredientsColumn_),
                         ingredientsColumn_);
}

double CookViewControllerBase::instructionsMiddle() const
{
    return instructionsColumn_->verticalScrollBar()->value() + instructionsColumn_->viewport()->height() * 0.5;
}

void CookViewControllerBase::layoutInstructionsOverlays()
{
    ensureOverlays();
    const auto& ranges = page_->instructionParagraphRanges();
    if (ranges.isEmpty() || !instructionsColumn_)
        return;
    QList<double> tops;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const QRectF paragraph = paragraphRect(instructions_, ranges[i], instructionsColumn_);
        tops.append(paragraph.top());
        if (i < instructionOverlays_.size())
            placeCookOverlay(instructionOverlays_[i], paragraph, instructionsColumn_);
    }
    page_->setCurrentInstruction(CookPage::currentStep(tops, instructionsMiddle()));
    dimOtherSteps();
}

void CookViewControllerBase::dimOtherSteps()
{
    const int current = page_->currentInstruction();
    QList<std::pair<QPointer<CookOverlay>, double>> from;
    bool changes = false;
    for (qsizetype i = 0; i < instructionOverlays_.size(); ++i) {
        from.append({instructionOverlays_[i], instructionOverlays_[i]->alpha()});
        changes = changes || instructionOverlays_[i]->alpha() != (i == current ? 0 : 0.8);
    }
    if (!changes || (dimming_ && dimming_->isRunning() && dimmedStep_ == current))
        return;
    delete dimming_.data();
    dimmedStep_ = current;
    dimming_ = pantry::View::animate(
        0.2, 1.0,
        [from, current](double progress) {
            for (qsizetype i = 0; i < from.size(); ++i)
                if (const auto& [overlay, alpha] = from[i]; overlay)
                    overlay->setAlpha(std::lerp(alpha, i == current ? 0.0 : 0.8, progress));
        },
        {}, this);
}

void CookViewControllerBase::scrollToInstruction(int index)
{
    const auto& ranges = page_->instructionParagraphRanges();
    if (index < 0 || index >= ranges.size())
        return;
    const QRectF paragraph = paragraphRect(instructions_, ranges[index], instructionsColumn_);
    page_->setCurrentInstruction(index);
    QScrollBar* bar = instructionsColumn_->verticalScrollBar();
    const int from = bar->value();
    const int target = qRound(paragraph.center().y() - instructionsColumn_->viewport()->height() * 0.5);
    QPointer<CookViewControllerBase> page(this);
    pantry::View::animate(
        0.5, 1.0, [bar, from, target](double p) { bar->setValue(qRound(from + (target - from) * p)); },
        [page](bool) {
            if (page)
                page->layoutInstructionsOverlays();
        },
        bar);
}

void CookViewControllerBase::textViewOpenLink(pantry::TextView*, const QString& link)
{
    if (auto* cookMode = qobject_cast<CookingController*>(parentWidget()))
        cookMode->open(link);
}

} // namespace nimo

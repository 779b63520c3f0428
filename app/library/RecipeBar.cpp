#include "app/library/RecipeBar.h"

#include "app/shell/Localized.h"
#include "framework/ui/Button.h"
#include "framework/ui/NavigationController.h"
#include "framework/ui/View.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Mirror.h"

#include <QGraphicsOpacityEffect>
#include <QResizeEvent>

namespace nimo {

RecipeBar::RecipeBar(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    setContentsMargins(margin, 0, margin, 0);
    // Stacked in this order, so that Cancel and Save lie over the mode buttons they replace.
    buttons_ = {pantry::BarButton::default_(this), pantry::BarButton::default_(this),
                pantry::BarButton::default_(this), pantry::BarButton::default_(this),
                pantry::BarButton::cancel(this),   pantry::BarButton::save(this)};
    buttons_[add]->setTitle(QLatin1Char(' ') + localized::text(QStringLiteral("recipe.AddThis")));
    buttons_[add]->setImageName(QStringLiteral("plus.circle.fill"));
    buttons_[new_]->setTitle(QLatin1Char(' ') + localized::text(QStringLiteral("recipes.New")));
    buttons_[new_]->setImageName(QStringLiteral("plus.circle.fill"));
    buttons_[edit]->setImageName(QStringLiteral("ellipsis"));
    buttons_[edit]->setToolTip(localized::text(QStringLiteral(".Edit")));
    buttons_[edit]->showsMenuAsPrimaryAction = true;
    buttons_[cancel]->setTitle(localized::text(QStringLiteral(".Cancel")));
    buttons_[save]->setTitle(localized::text(QStringLiteral(".Save")));
    for (int i = new_; i < count; ++i) {
        fades_[i] = new QGraphicsOpacityEffect(buttons_[i]);
        fades_[i]->setEnabled(false);
        buttons_[i]->setGraphicsEffect(fades_[i]);
    }
    // Until the first mode, the mode buttons stand visible where a new recipe's button goes.
    setAlpha(cancel, 0);
    setAlpha(save, 0);
    const auto first = frames(layout_);
    place(first, first, alphas(), alphas(), 1);
    settle();
}

void RecipeBar::setMode(Mode mode)
{
    const bool animated = mode_ != Mode::unknown;
    mode_ = mode;
    update(animated);
}

void RecipeBar::update(bool animated)
{
    if (isEditing)
        layout_ = Layout::editing;
    else if (mode_ == Mode::edit)
        layout_ = Layout::editable;
    else if (mode_ == Mode::add)
        layout_ = Layout::addable;
    else
        layout_ = Layout::newable;

    std::array<double, count> target{};
    target[left] = 1;
    target[new_] = !isEditing && mode_ == Mode::new_;
    target[add] = !isEditing && mode_ == Mode::add;
    target[edit] = !isEditing && mode_ == Mode::edit;
    target[cancel] = isEditing;
    target[save] = isEditing;

    if (navigationItem && navigationItem->hidesBackButton != isEditing) {
        navigationItem->hidesBackButton = isEditing;
        if (auto* navigation = pantry::enclosingNavigationController(this))
            navigation->updateBar();
    }

    // A new change starts from wherever the running one has got to.
    delete running_.data();
    std::array<QRect, count> from;
    for (int i = 0; i < count; ++i)
        from[i] = buttons_[i]->geometry();
    const auto alphaFrom = alphas();
    // Buttons that fade in are shown (and take clicks) from the start; the rest until the end.
    for (int i = new_; i < count; ++i)
        if (target[i] > 0)
            buttons_[i]->show();
    if (!animated || !isVisible()) {
        place(from, frames(layout_), alphaFrom, target, 1);
        settle();
        return;
    }
    running_ = pantry::View::animator(
        modeAnimationDuration, 1.0,
        [this, from, alphaFrom, target](double progress) {
            place(from, frames(layout_), alphaFrom, target, progress);
        },
        [this](bool) { settle(); }, this);
    running_->start();
}

bool RecipeBar::isAnimating() const
{
    return running_ && running_->isRunning();
}

std::array<QRect, RecipeBar::count> RecipeBar::frames(Layout layout) const
{
    std::array<int, count> widths{};
    for (int i = 0; i < count; ++i)
        widths[i] = i == left || i == edit ? symbolButtonWidth : buttons_[i]->sizeHint().width();
    const int w = width();
    const QMargins m = contentsMargins();
    std::array<int, count> x{};
    x[left] = 0;
    x[cancel] = -widths[cancel];
    switch (layout) {
    case Layout::newable:
    case Layout::addable: {
        // The mode's own button is centred; the other two share its left edge or centre on it.
        const int centred = widths[layout == Layout::newable ? new_ : add];
        x[new_] = x[add] = (w - centred) / 2;
        x[edit] = x[add] - widths[edit] / 2;
        x[save] = x[add] + parkingOffset;
        break;
    }
    case Layout::editable:
        x[edit] = w - widths[edit];
        x[add] = x[edit];
        x[new_] = x[edit];
        x[save] = x[add] + parkingOffset;
        break;
    case Layout::editing:
        x[cancel] = m.left();
        x[save] = w - m.right() - widths[save];
        x[left] = x[cancel] + widths[cancel] + leftGap;
        x[add] = x[new_] = x[edit] = x[save] - parkingOffset;
        break;
    }
    std::array<QRect, count> result;
    const platform::Mirror mirror(this, QRect(0, 0, w, height));
    for (int i = 0; i < count; ++i)
        result[i] = mirror(QRect(x[i], 0, widths[i], height));
    return result;
}

QRect RecipeBar::frame(const QWidget* button, Layout layout) const
{
    const int index = indexOf(button);
    return index < 0 ? QRect() : frames(layout)[index];
}

std::array<double, RecipeBar::count> RecipeBar::alphas() const
{
    std::array<double, count> result{};
    for (int i = 0; i < count; ++i)
        result[i] = alpha(buttons_[i]);
    return result;
}

double RecipeBar::alpha(const QWidget* button) const
{
    const int index = indexOf(button);
    if (index < 0 || !fades_[index])
        return 1;
    if (buttons_[index]->isHidden())
        return 0;
    return fades_[index]->isEnabled() ? fades_[index]->opacity() : 1;
}

void RecipeBar::place(const std::array<QRect, count>& from, const std::array<QRect, count>& to,
                      const std::array<double, count>& alphaFrom, const std::array<double, count>& alphaTo,
                      double progress)
{
    const auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    for (int i = 0; i < count; ++i) {
        const QRect& a = from[i];
        const QRect& b = to[i];
        buttons_[i]->setGeometry(qRound(mix(a.x(), b.x())), b.y(), qRound(mix(a.width(), b.width())), b.height());
        if (fades_[i])
            setAlpha(Index(i), mix(alphaFrom[i], alphaTo[i]));
    }
}

void RecipeBar::setAlpha(Index index, double alpha)
{
    // An opaque button draws without the effect's offscreen pass.
    fades_[index]->setOpacity(alpha);
    fades_[index]->setEnabled(alpha < 1);
}

void RecipeBar::settle()
{
    // A button faded out is gone: it takes no click and no keyboard focus.
    for (int i = new_; i < count; ++i)
        buttons_[i]->setVisible(fades_[i]->opacity() > 0 || !fades_[i]->isEnabled());
}

int RecipeBar::indexOf(const QWidget* button) const
{
    for (int i = 0; i < count; ++i)
        if (buttons_[i] == button)
            return i;
    return -1;
}

QSize RecipeBar::sizeHint() const
{
    // As wide as the bar lets it be; at the least, the edit's Cancel, left button and Save.
    const auto editing = frames(Layout::editing);
    return {editing[cancel].width() + leftGap + symbolButtonWidth + editing[save].width() + 2 * margin, height};
}

void RecipeBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (running_)
        running_->finish();
    const auto now = frames(layout_);
    place(now, now, alphas(), alphas(), 1);
}

} // namespace nimo

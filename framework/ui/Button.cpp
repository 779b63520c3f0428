/*
 * Draws and sizes the kit's buttons: a plain base class and its full-screen, prominent and bar
 * variants. Setters store names, fonts and colour recipes and ask for a repaint; the colours are
 * resolved only while painting, so a changed appearance needs no new values. Measuring feeds both
 * the size hint and the layout, and the layout feeds painting, so a change to one gap or side must
 * be made in all of them. Positions are worked out left to right and mirrored as the last step.
 * Variants change the look by overriding the content area, the background or the whole painting.
 */
#include "framework/ui/Button.h"

#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace pantry {

// Scales the point size, rounds it and keeps it at 1 or more. At 17 points, small gives 13.6 and
// so 14, medium 17, and large 22.1 and so 22. The weight plays no part.
int SymbolConfiguration::side() const
{
    const double factor = scale == Scale::small ? 0.8 : scale == Scale::large ? 1.3 : 1.0;
    return qMax(1, qRound(pointSize * factor));
}

namespace SymbolConfigurations {
SymbolConfiguration large()
{
    return {17, FontWeight::bold, SymbolConfiguration::Scale::large};
}
SymbolConfiguration regular()
{
    return {17, FontWeight::bold, SymbolConfiguration::Scale::medium};
}
SymbolConfiguration small()
{
    return {17, FontWeight::bold, SymbolConfiguration::Scale::small};
}
SymbolConfiguration sidebarButton()
{
    return {17, FontWeight::semibold, SymbolConfiguration::Scale::medium};
}
// Follows the text style and the content size scale at the time of the call, unlike the fixed 17
// points of the others. The result is a plain value, so a later scale change needs a new call.
SymbolConfiguration with(TextStyle style, FontWeight weight, SymbolConfiguration::Scale scale)
{
    return {platform::FontTable::style(style).size * platform::FontTable::contentSizeScale(), weight, scale};
}
} // namespace SymbolConfigurations

Button::Button(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    titleColors_[State::normal] = Color::tint();
    titleColors_[State::disabled] = Color::tertiaryText();
    // Tied to the press and not to the click, so the menu opens while the mouse button is still
    // down.
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (showsMenuAsPrimaryAction && menuProvider_)
            showMenu();
    });
    // Repainting is enough for new colours, as they are resolved in the paint event. Sizes and
    // fonts are not recomputed here.
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this,
            qOverload<>(&QWidget::update));
}

void Button::setImageName(const QString& name)
{
    imageName_ = platform::Symbols::exists(name) ? name : QString();
    updateGeometry();
    update();
}

void Button::setImage(const QPixmap& image)
{
    // The pixmap replaces a named symbol and is drawn in its own colours; the tint does not reach
    // it.
    image_ = image;
    imageName_.clear();
    updateGeometry();
    update();
}

void Button::setTrailingImageName(const QString& name)
{
    trailingImageName_ = name;
    updateGeometry();
    update();
}

void Button::setPreferredSymbolConfiguration(const SymbolConfiguration& configuration)
{
    symbolConfiguration_ = configuration;
    updateGeometry();
    update();
}

void Button::setContentTintColor(std::optional<DynamicColor> color)
{
    tint_ = std::move(color);
    update();
}

void Button::setTitleColor(State state, const DynamicColor& color)
{
    titleColors_[state] = color;
    update();
}

// States without a colour of their own use the normal one, which the constructor sets, so the last
// lookup cannot fail. On a plain button this covers highlighted and selected.
DynamicColor Button::titleColor(State state) const
{
    const auto found = titleColors_.find(state);
    if (found != titleColors_.end())
        return found->second;
    return titleColors_.at(State::normal);
}

// The order decides when several states hold: a disabled button that is also checked counts as
// disabled, and a checked one held down as highlighted.
Button::State Button::currentState() const
{
    if (!isEnabled())
        return State::disabled;
    if (isDown())
        return State::highlighted;
    if (isChecked())
        return State::selected;
    return State::normal;
}

void Button::setMenuProvider(std::function<QMenu*(Button*)> provider)
{
    menuProvider_ = std::move(provider);
}

QPoint Button::menuAttachmentPoint() const
{
    return QPoint(0, height());
}

void Button::showMenu()
{
    // Emitted before the provider runs, so a listener can still change what the menu will be built
    // from.
    emit menuWillShow();
    if (menu_)
        menu_->deleteLater();
    menu_ = menuProvider_ ? menuProvider_(this) : nullptr;
    if (!menu_ || menu_->isEmpty())
        return;
    // The open menu takes over the mouse, so the button might not see the release and would stay
    // drawn as pressed.
    setDown(false);
    menu_->popup(mapToGlobal(menuAttachmentPoint()));
}

void Button::nextCheckState()
{
    if (isCheckable())
        QAbstractButton::nextCheckState();
}

void Button::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Button::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// A pixmap goes before a named symbol. Without either the result is null, which painting takes as
// nothing to draw.
QPixmap Button::symbolPixmap(const QColor& color) const
{
    if (!image_.isNull())
        return image_;
    if (imageName_.isEmpty())
        return {};
    return platform::Symbols::pixmap(imageName_, symbolConfiguration_.side(), color, devicePixelRatioF());
}

// Adds up the parts in drawing order. A symbol of side 17 and a title 40 wide and 16 high give 17
// + 4 + 40 = 61 by 17. The gap of 4 counts only when both are there, and a trailing symbol adds
// the font's ascent.
QSize Button::contentSize() const
{
    const QFontMetrics metrics(font());
    int width = 0;
    int height = 0;
    if (!imageName_.isEmpty() || !image_.isNull()) {
        const int side =
            image_.isNull() ? symbolConfiguration_.side() : qRound(image_.width() / image_.devicePixelRatio());
        width += side;
        height = side;
    }
    if (!text().isEmpty()) {
        if (width > 0)
            width += 4;
        width += metrics.horizontalAdvance(text());
        height = qMax(height, metrics.height());
    }
    if (!trailingImageName_.isEmpty())
        width += metrics.ascent();
    return {width, height};
}

QSize Button::sizeHint() const
{
    // Adds 4 on each side and keeps at least 24 by 24: a lone symbol of side 17 gives 25 by 25,
    // one of side 14 gives 24 by 24 and not 22.
    return contentSize().grownBy(QMargins(4, 4, 4, 4)).expandedTo(QSize(24, 24));
}

QRect Button::contentRect() const
{
    return rect();
}

void Button::paintBackground(QPainter&)
{
}

void Button::setLeadingContent(std::optional<LeadingContent> content)
{
    leadingContent_ = content;
    update();
}

// Places the symbol and the title within the content area, before mirroring. A missing part gets a
// null rectangle, which callers test for.
std::pair<QRect, QRect> Button::contentLayout() const
{
    const QSize content = contentSize();
    const QRect area = contentRect();
    QSize side;
    if (!image_.isNull())
        side = image_.size() / image_.devicePixelRatio();
    else if (!imageName_.isEmpty())
        side = QSize(symbolConfiguration_.side(), symbolConfiguration_.side());
    // The 1 makes up for QRect's centre rounding down. In an area 100 wide the centre is 49, so
    // content 40 wide starts at 30 and leaves 30 on both sides.
    const int left = leadingContent_ ? area.left() + qRound(leadingContent_->imageInset)
                                     : area.center().x() - content.width() / 2 + 1;
    const QRect image = side.isEmpty() ? QRect() : QRect(QPoint(left, area.center().y() - side.height() / 2 + 1), side);
    // The title's inset counts from the area's edge plus the symbol's width, not from the symbol's
    // right end. With a symbol of side 17, an image inset of 10 and a title inset of 16, the
    // symbol covers 10 to 26 and the title starts at 33.
    int x = leadingContent_ ? area.left() + qRound(side.width() + leadingContent_->titleInset)
                            : left + (side.isEmpty() ? 0 : side.width() + 4);
    const QRect title = text().isEmpty() ? QRect()
                                         : QRect(x, area.top(), QFontMetrics(font()).horizontalAdvance(text()), area.height());
    return {image, title};
}

QRect Button::imageRect() const
{
    return platform::Mirror(this, contentRect())(contentLayout().first);
}

QRect Button::titleRect() const
{
    return platform::Mirror(this, contentRect())(contentLayout().second);
}

// Paints the background first, then symbol, title and trailing symbol from the unmirrored layout,
// passing each place through the mirror as it is drawn.
void Button::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter);
    const QColor titleColor = currentTitleColor().resolved(this);
    const QColor symbolColor = tint_ ? tint_->resolved(this) : titleColor;
    const QRect area = contentRect();
    const platform::Mirror mirror(this, area);
    const auto [image, title] = contentLayout();
    const QPixmap symbol = symbolPixmap(symbolColor);
    if (!symbol.isNull())
        painter.drawPixmap(mirror(image), symbol);
    // Where the trailing symbol goes if there is no title; a title moves it to the title's end.
    int x = image.isNull() ? area.center().x() - contentSize().width() / 2 + 1 : image.right() + 1 + 4;
    if (!title.isNull()) {
        painter.setFont(font());
        painter.setPen(titleColor);
        // The title may use all the room up to the area's right edge, not just its measured width.
        mirror.drawText(&painter, QRect(title.left(), area.top(), area.right() - title.left() + 1, area.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, text());
        x = title.right() + 1;
    }
    if (!trailingImageName_.isEmpty()) {
        const int side = QFontMetrics(font()).ascent();
        painter.drawPixmap(mirror(QRect(x, area.center().y() - side / 2 + 1, side, side)),
                           platform::Symbols::pixmap(trailingImageName_, side, titleColor, devicePixelRatioF()));
    }
}

FullScreenButton::FullScreenButton(QWidget* parent) : Button(parent)
{
    setPreferredSymbolConfiguration(defaultSymbolConfiguration());
    setTitleColor(State::normal, Color::secondaryText());
    setTitleColor(State::highlighted, Color::text());
    setTitleColor(State::disabled, Color::tertiaryText());
    setFont(Font::systemFont(13, FontWeight::semibold, UIFontDescriptorSystemDesign::rounded));
}

FullScreenButton* FullScreenButton::closeButton(QWidget* parent)
{
    auto* button = new FullScreenButton(parent);
    button->setImageName(QStringLiteral("xmark"));
    button->setPreferredSymbolConfiguration(smallHeavySymbolConfiguration());
    return button;
}

SymbolConfiguration FullScreenButton::defaultSymbolConfiguration()
{
    return {17, FontWeight::semibold, SymbolConfiguration::Scale::medium};
}
SymbolConfiguration FullScreenButton::smallSymbolConfiguration()
{
    return {17, FontWeight::bold, SymbolConfiguration::Scale::small};
}
SymbolConfiguration FullScreenButton::smallHeavySymbolConfiguration()
{
    return {17, FontWeight::heavy, SymbolConfiguration::Scale::small};
}

// A blank title keeps the 50 by 50 square. A title 40 wide gives 50 + 40 + 6 = 96, the height
// staying 50.
QSize FullScreenButton::sizeHint() const
{
    if (text().trimmed().isEmpty())
        return {size, size};
    return {size + QFontMetrics(font()).horizontalAdvance(text()) + 6, size};
}

// Half way down, so the menu opens over the lower half of the button.
QPoint FullScreenButton::menuAttachmentPoint() const
{
    return QPoint(0, height() / 2);
}

QRect FullScreenButton::effectRect() const
{
    return rect().adjusted(inset, inset, -inset, -inset);
}

// Counts back from the right edge, leaving one inset outside the capsule and one inside it. At a
// width of 96 with a title 40 wide this is 96 - 18 - 40 = 38, so the title ends at 78 and the
// capsule at 87.
int FullScreenButton::titleX() const
{
    return width() - 2 * inset - QFontMetrics(font()).horizontalAdvance(text());
}

// Replaces the base painting altogether, so the background hook, the leading content and a
// trailing symbol have no effect on this button.
void FullScreenButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect effect = effectRect();
    // A translucent fill stands in for the blur behind the circle.
    QColor fill = Color::secondaryBackground().resolved(this);
    fill.setAlphaF(0.85f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A radius of half the height makes a 32 by 32 area a full circle and a wider one a capsule.
    painter.drawRoundedRect(effect, effect.height() / 2.0, effect.height() / 2.0);
    const QColor color = currentTitleColor().resolved(this);
    const QPixmap symbol = symbolPixmap(tint_ ? tint_->resolved(this) : color);
    const platform::Mirror mirror(this, rect());
    if (!symbol.isNull()) {
        const QSize side = symbol.size() / symbol.devicePixelRatio();
        // Centred in the leading circle and not in the whole capsule, so the symbol stays put when
        // a title widens the button.
        painter.drawPixmap(
            mirror(QRect(QPoint(inset + (circle - side.width()) / 2, height() / 2 - side.height() / 2), side)), symbol);
    }
    if (!text().trimmed().isEmpty()) {
        painter.setFont(font());
        painter.setPen(color);
        mirror.drawText(&painter, QRect(titleX(), 0, width() - titleX(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                        text());
    }
}

ProminentButton::ProminentButton(QWidget* parent) : Button(parent)
{
    setFont(preferredButtonFont());
    setTitleColor(State::normal, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
    setTitleColor(State::highlighted, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
    setBackgroundColor(Color::applicationTint());
}

ProminentButton* ProminentButton::default_(QWidget* parent)
{
    auto* button = new ProminentButton(parent);
    button->setPadding(6);
    return button;
}

ProminentButton* ProminentButton::small(QWidget* parent)
{
    ProminentButton* button = default_(parent);
    button->setPadding(3);
    return button;
}

ProminentButton* ProminentButton::large(QWidget* parent)
{
    ProminentButton* button = default_(parent);
    button->setPadding(9);
    return button;
}

// Keeps the title as given for the getter and shows a changed copy: "Add" becomes " ADD  ". The
// spaces are measured with the text and so widen the capsule. No title leaves the text empty,
// which drops it from the layout.
void ProminentButton::setTitle(const std::optional<QString>& title)
{
    title_ = title;
    setText(title ? QStringLiteral(" ") + title->toUpper() + QStringLiteral("  ") : QString());
    updateGeometry();
}

void ProminentButton::setBackgroundColor(const DynamicColor& color)
{
    normal_ = color;
    // Holds its own copy of the colour and resolves it per appearance. Alpha 0.3 becomes 0.6,
    // while 0.7 is capped at 1; an opaque colour therefore looks the same when pressed.
    highlighted_ = DynamicColor([color](const Traits& traits) {
        QColor resolved = color.resolve(traits);
        resolved.setAlphaF(float(qMin(1.0, resolved.alphaF() * 2)));
        return resolved;
    });
    update();
}

void ProminentButton::setPadding(double padding)
{
    padding_ = padding;
    updateGeometry();
    // Resizes the button at once, which matters when no layout manages it.
    adjustSize();
}

QFont ProminentButton::preferredButtonFont() const
{
    const Traits traits = platform::AppearanceState::shared().traits(this);
    // Both directions must be compact; a window compact in only one keeps the larger font.
    const bool compact = traits.compactWidth && traits.compactHeight;
    return Font::systemFont(compact ? 11 : 13, FontWeight::bold, UIFontDescriptorSystemDesign::rounded);
}

SymbolConfiguration ProminentButton::preferredImageSymbolConfiguration() const
{
    const Traits traits = platform::AppearanceState::shared().traits(this);
    return traits.compactWidth && traits.compactHeight ? SymbolConfigurations::small()
                                                       : SymbolConfigurations::regular();
}

// The padding counts on both sides. Content of 60 by 16 grows to 68 by 20 by the margins, then to
// 80 by 32 with a padding of 6.
QSize ProminentButton::sizeHint() const
{
    const int pad = qRound(2 * padding_);
    return contentSize().grownBy(QMargins(4, 2, 4, 2)) + QSize(pad, pad);
}

void ProminentButton::paintBackground(QPainter& painter)
{
    const QColor fill = (isDown() ? highlighted_ : normal_).resolved(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
}

void ProminentButton::changeEvent(QEvent* event)
{
    Button::changeEvent(event);
    // A new parent or style can change the traits the font depends on. Setting the font sends a
    // font change, which is not handled here, so this does not repeat itself.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange)
        setFont(preferredButtonFont());
}

BarButton::BarButton(QWidget* parent) : Button(parent)
{
    setPreferredSymbolConfiguration(SymbolConfigurations::regular());
    applyType();
}

BarButton* BarButton::default_(QWidget* parent)
{
    auto* button = new BarButton(parent);
    button->setType(BarButtonType::default_);
    return button;
}

BarButton* BarButton::cancel(QWidget* parent)
{
    auto* button = new BarButton(parent);
    button->setType(BarButtonType::cancel);
    return button;
}

BarButton* BarButton::save(QWidget* parent)
{
    auto* button = new BarButton(parent);
    button->setType(BarButtonType::save);
    return button;
}

void BarButton::setType(BarButtonType type)
{
    type_ = type;
    applyType();
}

// Brings colours and font in line with the type, so it must run after each change of it. The save
// title takes the background colour because it stands on a tint fill.
void BarButton::applyType()
{
    setTitleColor(State::normal, type_ == BarButtonType::save ? Color::background() : Color::tint());
    setTitleColor(State::highlighted, type_ == BarButtonType::save ? Color::background() : Color::tint());
    setFont(preferredButtonFont());
    updateGeometry();
    update();
}

void BarButton::setTitle(const std::optional<QString>& title)
{
    title_ = title;
    setText(title ? title->toUpper() : QString());
    updateGeometry();
}

QFont BarButton::preferredButtonFont() const
{
    const Traits traits = platform::AppearanceState::shared().traits(this);
    const bool compact = traits.compactWidth && traits.compactHeight;
    return Font::systemFont(compact ? 12 : 14, type_ == BarButtonType::cancel ? FontWeight::semibold : FontWeight::bold,
                            UIFontDescriptorSystemDesign::rounded);
}

// The result depends on the enabled state only for the save type, whose fill is lightened while it
// is disabled.
std::optional<QColor> BarButton::fillColor() const
{
    switch (type_) {
    case BarButtonType::cancel:
        return Color::lighten(Color::applicationTint().resolved(this), 0.1);
    case BarButtonType::save: {
        const QColor tint = Color::applicationTint().resolved(this);
        return isEnabled() ? tint : Color::lighten(tint, 0.25);
    }
    case BarButtonType::default_:
        break;
    }
    return std::nullopt;
}

// Filled types give up 10 on each side, which is the room the fill needs around the title.
QRect BarButton::contentRect() const
{
    const int side = type_ == BarButtonType::default_ ? 0 : 10;
    return rect().adjusted(side, 0, -side, 0);
}

// Follows the title and not the button's size. With content 50 wide and a font 17 high the fill is
// 70 by 31, and at the hinted width of 90 about 10 stays free on each side.
QRect BarButton::fillRect() const
{
    const QFontMetrics metrics(font());
    const QSize content = contentSize();
    const QRect area = contentRect();
    const QRect title(area.center().x() - content.width() / 2, area.center().y() - metrics.height() / 2,
                      content.width(), metrics.height());
    return title.adjusted(-10, -7, 10, 7);
}

void BarButton::paintBackground(QPainter& painter)
{
    const auto fill = fillColor();
    if (!fill)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(*fill);
    painter.drawRoundedRect(fillRect(), 8, 8);
}

// At the usual height of 44 this is 31, so the menu opens close under the title and not at the
// bar's lower edge.
QPoint BarButton::menuAttachmentPoint() const
{
    return QPoint(0, qRound(height() * 0.7));
}

QSize BarButton::sizeHint() const
{
    const int side = type_ == BarButtonType::default_ ? 4 : 20;
    // The side counts twice: a filled button adds 40 to its content and a plain one 8.
    return QSize(contentSize().width() + 2 * side, 44);
}

void BarButton::changeEvent(QEvent* event)
{
    Button::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

namespace BarButtonItem {
BarButton* make(const QString& title, ButtonType type, std::function<void()> action, QWidget* parent)
{
    // Chosen by name, since the two enums list their types in a different order and a cast would
    // mix them up.
    BarButton* button = type == ButtonType::cancel ? BarButton::cancel(parent)
                        : type == ButtonType::save ? BarButton::save(parent)
                                                   : BarButton::default_(parent);
    button->setTitle(title);
    // The button is also the connection's context, so the action goes with it. An empty action is
    // left unconnected, as calling it would throw.
    if (action)
        QObject::connect(button, &QAbstractButton::clicked, button, [action] { action(); });
    button->setFixedHeight(44);
    return button;
}
} // namespace BarButtonItem

// Both steps are needed: a press opens a menu only when the flag is set and a provider is there.
void registerMenuHandler(Button* button, std::function<QMenu*(Button*)> handler)
{
    button->setMenuProvider(std::move(handler));
    button->showsMenuAsPrimaryAction = true;
}

} // namespace pantry

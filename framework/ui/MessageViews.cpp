/*
 * Draws three passive pieces of interface: a centred message, a tinted banner with a button, and a
 * thin line. MessageView and WarningView turn dynamic colours into fixed values inside rich text,
 * style sheets and pixmaps, so each has one method that rebuilds them, run by setters and again
 * from event() when the palette changes. LineView resolves its colour at each paint and needs no
 * such step. MessageView places its children by hand in resizeEvent(), whereas WarningView leaves
 * that to a layout.
 */
#include "framework/ui/MessageViews.h"

#include "framework/ui/Font.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pantry {

namespace {
QString html(const QString& text)
{
    // Escaping has to come first; in the other order the inserted <br> tags would be escaped
    // themselves and show up as text.
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}
} // namespace

MessageView::MessageView(QWidget* parent) : QWidget(parent), label_(new Label(this)), image_(new QLabel(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(300, 100);
    label_->setAlignment(Qt::AlignCenter);
    label_->setTextFormat(Qt::RichText);
    image_->setAlignment(Qt::AlignCenter);
    image_->hide();
}

QString MessageView::composedText(const std::optional<QString>& title, const std::optional<QString>& text)
{
    QString composed;
    // "Empty" with "Add one" gives "Empty\nAdd one"; a title of only spaces gives just "Add one".
    // The test is whether a text is set, not whether it has content, so a set but empty text still
    // adds the line break. richText() follows the same rule with a <br>.
    if (title && !title->trimmed().isEmpty()) {
        composed += *title;
        if (text)
            composed += u'\n';
    }
    if (text)
        composed += *text;
    return composed;
}

void MessageView::setImageName(const std::optional<QString>& name)
{
    imageName_ = name;
    updateContent();
}

void MessageView::setTitle(const std::optional<QString>& title)
{
    title_ = title;
    updateContent();
}

void MessageView::setText(const std::optional<QString>& text)
{
    text_ = text;
    updateContent();
}

// Each setter ends here, and so does a palette or style change, because the pixmap and the spans
// hold colours already resolved for the current appearance.
void MessageView::updateContent()
{
    const QFont large = Font::preferredFont(TextStyle::largeTitle);
    if (imageName_) {
        // The symbol is sized from the font's pixel size, which QFont reports as -1 for a font set
        // in points. This line and span() therefore depend on Font returning fonts sized in
        // pixels.
        image_->setPixmap(platform::Symbols::pixmap(*imageName_, large.pixelSize() + 8,
                                                    Color::quaternaryText().resolved(this), devicePixelRatioF()));
        image_->show();
    } else {
        image_->clear();
        image_->hide();
    }
    label_->setText(richText());
    // New content does not change this widget's own size, so Qt would send no resize event; the
    // handler is called directly to place the children again. An override in a subclass must
    // therefore accept a null event.
    resizeEvent(nullptr);
}

QString MessageView::span(const QString& text, const QFont& font, const QColor& color)
{
    // The message goes in with the last arg() call, together with the colour, so a "%1" within the
    // user's text is not taken for a placeholder.
    return QStringLiteral("<span style=\"font-family:'%1'; font-size:%2px; font-weight:%3; color:%4\">%5</span>")
        .arg(font.family())
        .arg(font.pixelSize())
        .arg(font.weight())
        .arg(color.name(QColor::HexArgb), html(text));
}

QString MessageView::richText() const
{
    QString rich;
    if (title_ && !title_->trimmed().isEmpty()) {
        rich += span(*title_, Font::preferredFont(TextStyle::body, FontWeight::bold), Color::text().resolved(this));
        if (text_)
            rich += QStringLiteral("<br>");
    }
    if (text_)
        rich += span(*text_, Font::preferredFont(TextStyle::body), Color::tertiaryText().resolved(this));
    return rich;
}

void MessageView::resizeEvent(QResizeEvent*)
{
    // Leaves 40 pixels on each side: a view 300 wide gives the label 220. Below 80 the width stops
    // at 0 instead of turning negative.
    const int width = qMax(0, this->width() - 80);
    // heightForWidth() is -1 for a label whose height does not depend on its width, and then the
    // size hint decides.
    const int height = label_->heightForWidth(width) > 0 ? label_->heightForWidth(width) : label_->sizeHint().height();
    // Only the label is centred; the symbol hangs 4 pixels above it without shifting it. In a view
    // 200 high, a label of 30 starts at 100 - 15 = 85, and a symbol 40 high starts at 85 - 4 - 40
    // = 41.
    label_->setGeometry(40, this->height() / 2 - height / 2, width, height);
    const QSize image = image_->sizeHint();
    image_->setGeometry(this->width() / 2 - image.width() / 2, label_->y() - 4 - image.height(), image.width(),
                        image.height());
}

bool MessageView::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateContent();
    return QWidget::event(event);
}

WarningView::WarningView(QWidget* parent)
    : QWidget(parent),
      image_(new QLabel(this)),
      title_(new Label(this)),
      text_(new Label(this)),
      button_(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 20);
    layout->setSpacing(8);
    image_->setFixedSize(64, 64);
    image_->setAlignment(Qt::AlignCenter);
    layout->addWidget(image_, 0, Qt::AlignHCenter);
    layout->addWidget(title_);
    layout->addWidget(text_);
    layout->addSpacing(12);
    layout->addWidget(button_);
    title_->setFont(Font::preferredFont(TextStyle::title3, FontWeight::bold));
    text_->setFont(Font::preferredFont(TextStyle::body));
    button_->setFont(Font::preferredFont(TextStyle::body, FontWeight::medium, UIFontDescriptorSystemDesign::rounded));
    button_->setCursor(Qt::PointingHandCursor);
    // Two spaces are what setButton() produces for a missing title, so the button starts in the
    // same state.
    button_->setText(QStringLiteral("  "));
    // The field is read at the click, so callers may set or replace the action at any time after
    // construction. The test matters because calling an empty std::function throws.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (action)
            action();
    });
    restyle();
}

void WarningView::setTitle(const std::optional<QString>& title)
{
    title_->setText(title.value_or(QString()));
}

void WarningView::setText(const std::optional<QString>& text)
{
    text_->setText(text.value_or(QString()));
}

void WarningView::setSymbol(const std::optional<QString>& symbol)
{
    symbol_ = symbol;
    restyle();
}

void WarningView::setButton(const std::optional<QString>& title)
{
    button_->setText(QStringLiteral(" ") + title.value_or(QString()) + QStringLiteral(" "));
}

// Recolours the children for the current appearance. The button reverses the banner's colours: its
// background is the banner's text colour, and its label and icon take the tint.
void WarningView::restyle()
{
    const QColor onTint = Color::selectedTintText().resolved(this);
    const QColor secondary = Color::secondarySelectedTintText().resolved(this);
    const QColor tint = Color::applicationTint().resolved(this);
    title_->setStyleSheet(QStringLiteral("color: %1").arg(onTint.name(QColor::HexArgb)));
    text_->setStyleSheet(QStringLiteral("color: %1").arg(secondary.name(QColor::HexArgb)));
    button_->setIcon(platform::Symbols::pixmap(QStringLiteral("gearshape.fill"), 20, tint, devicePixelRatioF()));
    button_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; padding: 8px; }")
            .arg(onTint.name(QColor::HexArgb), tint.name(QColor::HexArgb)));
    if (symbol_)
        image_->setPixmap(platform::Symbols::pixmap(*symbol_, 56, onTint, devicePixelRatioF()));
    else
        image_->clear();
    // The banner's background is filled in paintEvent(), not by a style sheet, so it needs a
    // repaint of its own to follow the new tint.
    update();
}

void WarningView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::applicationTint().resolved(this));
}

bool WarningView::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    return QWidget::event(event);
}

LineView::LineView(Orientation orientation, QWidget* parent) : QWidget(parent), orientation(orientation)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (orientation == Orientation::horizontal)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// With golden set, inset is ignored. A width of 200 loses 200 * 0.382 * 0.5 = 38.2 at each end,
// leaving 123.6, which is 0.618 of the whole. A vertical line is cut the same way at top and
// bottom.
QRectF LineView::lineRect(const QRectF& bounds) const
{
    if (orientation == Orientation::horizontal) {
        const double cut = golden ? bounds.width() * 0.382 * 0.5 : inset;
        return bounds.adjusted(cut, 0, -cut, 0);
    }
    const double cut = golden ? bounds.height() * 0.382 * 0.5 : inset;
    return bounds.adjusted(0, cut, 0, -cut);
}

QSize LineView::sizeHint() const
{
    // A thickness such as 0.4 would round to 0 and make the line vanish, so one pixel is the
    // least.
    const int thickness = qMax(1, qRound(preferredThickness));
    // The -1 states no preference along the line; the expanding size policy set in the constructor
    // lets the layout stretch it that way.
    return orientation == Orientation::horizontal ? QSize(-1, thickness) : QSize(thickness, -1);
}

void LineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(0.1);
    painter.fillRect(lineRect(QRectF(rect())), Color::text().resolved(this));
}

} // namespace pantry

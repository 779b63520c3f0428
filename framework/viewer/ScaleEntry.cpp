/*
 * Lets the user pick a scale factor and a unit conversion in a popover and shows the choice in the
 * entry's text and icon. Slider moves and toggle clicks end in setScaleFactor or setConversion,
 * which store the value, bring the popover in line, redraw the entry and then tell the delegate of
 * the enclosing bar. The popover's widgets are held by QPointer, so the same setters work while no
 * popover exists.
 */
#include "framework/viewer/ScaleEntry.h"

#include "framework/ingredients/UnitConverter.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/viewer/ViewerGeometry.h"
#include "platform/ui/Popover.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

namespace pantry {

using Parser::UnitConverter;

namespace {

// Text of 20 by 14 gives a badge of 26 by 15, which is 52 by 30 pixels at scale 2. The pixel ratio
// is set before the painter starts, so all drawing is in logical units.
QImage badge(const QString& text, const QFont& font, const QColor& fill, qreal scale)
{
    const QSizeF textSize = QFontMetricsF(font).boundingRect(QRectF(0, 0, 100, 100), 0, text).size();
    const QSizeF size(textSize.width() + 6, textSize.height() + 1);
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), 3, 3);
    painter.fillPath(shape, fill);
    // Clear erases where the glyphs fall, so whatever lies behind the badge shows through the
    // text.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setFont(font);
    painter.drawText(QRectF(QPointF(0, 0), size).adjusted(3, 0, -3, 0), Qt::AlignCenter, text);
    return image;
}

} // namespace

ScaleEntry::Toggle::Toggle(const UnitConverter* converter, QWidget* parent) : Button(parent), converter_(converter)
{
    setFont(Font::preferredFont(TextStyle::body, FontWeight::medium));
    setTitleColor(State::normal, Color::text());
    setTitleColor(State::highlighted, Color::secondaryText());
    // The picture at the leading edge and the title right after it, as a row of a list.
    setLeadingContent(LeadingContent{0, 0});
    redraw();
}

void ScaleEntry::Toggle::setOn(bool on)
{
    on_ = on;
    redraw();
}

// The shape is off centre, with 20 free on the left and 8 on the right, which sets the gap to the
// title that follows.
QImage ScaleEntry::Toggle::picture(const QString& identifier, bool on, const QColor& fill, const QColor& text,
                                   qreal scale)
{
    QImage image(QSize(68, 48) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(20, 10, 40, 28);
    QPainterPath path;
    path.addRoundedRect(shape, 5, 5);
    painter.fillPath(path, fill);
    // In Clear mode the pen's colour has no effect on the result; the identifier becomes a hole in
    // the fill.
    if (on)
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(on ? QColor(Qt::black) : text);
    painter.setFont(Font::having(Font::systemFont(13), FontWeight::heavy, UIFontDescriptorSystemDesign::rounded));
    painter.drawText(shape, Qt::AlignCenter, identifier);
    return image;
}

void ScaleEntry::Toggle::redraw()
{
    if (!converter_)
        return;
    setText(converter_->localizedActionLabel());
    // The picture is made of fixed pixels, so the colours and the pixel ratio are resolved anew at
    // each redraw.
    const QColor fill = (on_ ? Color::applicationTint() : Color::quinaryText()).resolved(this);
    setImage(QPixmap::fromImage(
        picture(converter_->identifier(), on_, fill, Color::secondaryText().resolved(this), devicePixelRatioF())));
}

ScaleEntry::ScaleEntry(const QString& image, const QString& title, QWidget* parent)
    : InfoEntry(image, title, std::nullopt, true, true, parent)
{
    connect(button(), &QAbstractButton::clicked, this, &ScaleEntry::showPopover);
}

// Null when the parent is missing or is not an InfoView; the setters then change the entry without
// telling a delegate.
InfoView* ScaleEntry::bar() const
{
    return qobject_cast<InfoView*>(parentWidget());
}

// A factor that is not in the list puts the slider at 0 and leaves only the multiplication sign in
// sliderText, while the badge still shows the factor itself.
int ScaleEntry::sliderValue() const
{
    return ViewerGeometry::scaleIndex(scaleFactor_).value_or(0);
}

QString ScaleEntry::sliderText() const
{
    const std::optional<int> index = ViewerGeometry::scaleIndex(scaleFactor_);
    return QStringLiteral("\u00D7 ") + (index ? ViewerGeometry::scaleValues()[*index].label : QString());
}

QString ScaleEntry::badgeText() const
{
    return ViewerGeometry::badgeText(scaleFactor_, QLocale());
}

// The factor is stored as given, without limits. The delegate comes last, so it finds the entry
// already up to date, and it is told even when the factor is the same as before.
void ScaleEntry::setScaleFactor(double factor)
{
    scaleFactor_ = factor;
    syncPopover();
    updateDisplay();
    if (InfoView* view = bar(); view && view->delegate)
        view->delegate->infoViewDidChangeScale(factor, view);
}

// Null means no conversion. The converter is kept as a plain pointer and not owned, so it must
// outlive its use here.
void ScaleEntry::setConversion(const UnitConverter* conversion)
{
    conversion_ = conversion;
    syncPopover();
    updateDisplay();
    if (InfoView* view = bar(); view && view->delegate)
        view->delegate->infoViewDidChangeConversion(conversion, view);
}

void ScaleEntry::syncPopover()
{
    if (slider_) {
        // Without the blocker, setting 1.3 from code would move the slider to 0, and its signal
        // would come back through sliderChanged and replace the factor with 0.2.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(sliderValue());
    }
    if (sliderLabel_)
        sliderLabel_->setText(sliderText());
    // Toggles are matched by the converter's address, so a converter other than the two shared
    // ones leaves both off.
    if (usMetricToggle_)
        usMetricToggle_->setOn(conversion_ == &UnitConverter::usMetric());
    if (metricUsToggle_)
        metricUsToggle_->setOn(conversion_ == &UnitConverter::metricUS());
}

void ScaleEntry::sliderChanged(double value)
{
    const int index = ViewerGeometry::sliderIndex(value);
    setScaleFactor(ViewerGeometry::scaleValues()[index].factor);
}

// A click does not change the toggle's own state, so isOn still tells the state before it:
// clicking the active toggle removes the conversion, clicking the other one switches to it.
void ScaleEntry::apply(const Toggle* toggle)
{
    setConversion(toggle->isOn() ? nullptr : toggle->converter());
}

void ScaleEntry::updateDisplay()
{
    const QString text = conversion_ ? conversion_->localizedLabel(lang) : title();
    lineEdit()->setText(text);
    updateTextLabel(String::host(text));
    refreshIcon();
}

void ScaleEntry::refreshIcon()
{
    // The plain icon needs a factor of exactly 1 and an image name; without a name the badge is
    // drawn even at 1, with the text "S".
    if (scaleFactor_ == 1 && !image.isEmpty()) {
        InfoEntry::refreshIcon();
        return;
    }
    const QFont font =
        Font::preferredFont(TextStyle::caption1, FontWeight::bold, UIFontDescriptorSystemDesign::rounded);
    const QColor tint = (isEnabled() ? Color::applicationTint() : Color::text()).resolved(this);
    iconPixmap_ = QPixmap::fromImage(badge(badgeText(), font, tint, devicePixelRatioF()));
    imageView()->setPixmap(iconPixmap_);
    // The badge's width depends on its text, so the subviews and the size hint have to follow each
    // change.
    placeSubviews();
    updateGeometry();
}

void ScaleEntry::showPopover()
{
    QWidget* window = this->window();
    if (!window || !isVisible())
        return;
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 16, 0, 12);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 10, 0);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(0, int(ViewerGeometry::scaleValues().size()) - 1);
    sliderLabel_ = new QLabel;
    sliderLabel_->setFixedWidth(50);
    sliderLabel_->setFont(Font::systemFont(21, FontWeight::bold, UIFontDescriptorSystemDesign::rounded));
    setPaletteColor(sliderLabel_, QPalette::WindowText, Color::secondaryText());
    row->addWidget(slider_);
    row->addSpacing(10);
    row->addWidget(sliderLabel_);
    layout->addLayout(row);
    layout->addSpacing(16);
    auto* separator = new QWidget;
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    setPaletteColor(separator, QPalette::Window, Color::quaternaryText());
    auto* separatorRow = new QHBoxLayout;
    separatorRow->setContentsMargins(16, 0, 16, 0);
    separatorRow->addWidget(separator);
    layout->addLayout(separatorRow);
    layout->addSpacing(12);
    usMetricToggle_ = new Toggle(&UnitConverter::usMetric());
    metricUsToggle_ = new Toggle(&UnitConverter::metricUS());
    QPointer<ScaleEntry> entry(this);
    for (Toggle* toggle : {usMetricToggle_.data(), metricUsToggle_.data()}) {
        layout->addWidget(toggle);
        connect(toggle, &QAbstractButton::clicked, this, [entry, toggle] {
            if (!entry)
                return;
            // Choosing a conversion closes the popover, while moving the slider leaves it open.
            entry->apply(toggle);
            if (entry->popover_)
                entry->popover_->close();
        });
    }
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { sliderChanged(value); });
    syncPopover();
    // A window 360 wide gives 320, one 1000 wide gives 400. The height is asked for only now, when
    // the container holds all its rows.
    const int width = std::min(window->width() - 40, 400);
    const QSize size(width, container->sizeHint().height());
    const QPoint centre = rect().center();
    popover_ = platform::Popover::show(container, this, QRect(centre.x(), centre.y() + 8, 1, 1), size,
                                       Color::background().resolved(this));
    // The container was created without a parent, so it is deleted here if no popover was shown.
    // Its children go with it, which clears the QPointers to them.
    if (!popover_)
        delete container;
}

} // namespace pantry

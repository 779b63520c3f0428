/*
 * Shows a recipe's facts and actions as a strip of icon-and-value buttons, which turns into a form
 * of titles and text fields for editing. InfoView::set() writes the values into the entries'
 * fields, which hold them even while viewing, and a separate label shows the reading form.
 * InfoView::place() computes frames from those texts and the size hints without moving anything;
 * layoutEntries() applies them, and InfoEntry::placeSubviews() arranges the children inside an
 * entry. Frames are matched to entries by index, so entries() and place() must keep the order of
 * entryGroups(). Typing, focus changes and two of the source menu's commands go out through the
 * delegate, which may be null.
 */
#include "framework/viewer/InfoView.h"

#include "framework/model/DateTime.h"
#include "framework/model/Settings.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Application.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"
#include "framework/ui/View.h"
#include "framework/viewer/ScaleEntry.h"
#include "framework/viewer/ViewerGeometry.h"
#include "platform/log/Categories.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace pantry {

namespace {

// No value, an empty string and plain white space all count as blank. Layout code asks this rather
// than testing the optional, because CategoriesEntry::text() returns a string even when there are
// no tokens.
bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

QFont labelFont()
{
    return Font::smallCaps(
        Font::preferredFont(TextStyle::body, FontWeight::medium, UIFontDescriptorSystemDesign::rounded));
}

QFont valueFont()
{
    return Font::preferredFont(TextStyle::caption1, FontWeight::semibold, UIFontDescriptorSystemDesign::rounded);
}

} // namespace

QString relativeDate(const QDateTime& date, const QString& lang)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMediumRelative, icu::Locale(lang.toUtf8().constData())));
    // ICU may have no formatter to give; the date then appears in Qt's short format for the
    // language, as it also does when formatting fails below.
    if (!format) {
        qCWarning(lcUi) << "No date format for" << lang;
        return QLocale(lang).toString(date.date(), QLocale::ShortFormat);
    }
    icu::UnicodeString text;
    format->format(UDate(date.toMSecsSinceEpoch()), text, status);
    if (U_FAILURE(status))
        return QLocale(lang).toString(date.date(), QLocale::ShortFormat);
    // The length is passed along because ICU's buffer need not end in a null character.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

InfoEntry::InfoButton::InfoButton(QWidget* parent) : Button(parent)
{
    // placeSubviews() sets the button's geometry by hand, so its own size hint must not count.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // A press that opens the button's menu leaves the button up at once: the menu takes the
    // release, and the highlight would stay.
    connect(this, &QAbstractButton::pressed, this, [this] { highlightTo(isDown() ? 1 : 0); });
    connect(this, &QAbstractButton::released, this, [this] { highlightTo(0); });
}

// The highlight comes in quickly under the finger and fades out after it.
void InfoEntry::InfoButton::highlightTo(double target)
{
    // Only one animation may drive the highlight. The new one starts from the present strength, so
    // an early release causes no jump: let go at 0.6, the fade passes 0.6 + (0 - 0.6) * 0.5 = 0.3
    // halfway. The QPointer makes this delete harmless when the former animator is already gone.
    delete highlighter_;
    const double from = highlight_;
    QPointer<InfoButton> button(this);
    highlighter_ = View::animate(
        target > from ? 0.1 : 0.3, 1.0,
        [button, from, target](double progress) {
            if (!button)
                return;
            button->highlight_ = from + (target - from) * progress;
            button->update();
        },
        {}, this);
}

void InfoEntry::InfoButton::paintEvent(QPaintEvent*)
{
    // Only the highlight is drawn here; the symbol and the value are child widgets that paint
    // themselves on top of it.
    if (highlight_ <= 0)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(highlight_);
    painter.fillPath(path, Color::senaryText().resolved(this));
}

// The tint is kept only for button entries, whatever the caller passes, and such entries start out
// enabled and leave the editing form. The text field is not made here: makeTextField() is virtual,
// and a subclass's version cannot be reached from this constructor.
InfoEntry::InfoEntry(const QString& image, const QString& title, const std::optional<QString>& sublabel, bool isButton,
                     bool wantsTint, QWidget* parent)
    : QWidget(parent),
      isButton(isButton),
      hidesOnEditing(isButton),
      wantsTint(isButton && wantsTint),
      image(image),
      sublabel(sublabel),
      button_(new InfoButton(this)),
      label_(new Label(this)),
      textLabel_(new Label(this)),
      line_(new QWidget(this)),
      imageView_(new QLabel(button_)),
      title_(title)
{
    label_->setText(title);
    label_->setFont(labelFont());
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPaletteColor(label_, QPalette::WindowText, Color::applicationTint());
    textLabel_->setTextFormat(Qt::RichText);
    // A value keeps to one line, its sublabel to the next: a wrapping label would break a
    // value of several words where the row has room for it.
    textLabel_->setWordWrap(false);
    // The value becomes a child of the button, like the symbol, so both are placed in the button's
    // coordinates. Mouse events pass through them, so that a press on either reaches the button.
    textLabel_->setParent(button_);
    textLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->setAutoFillBackground(true);
    QPalette linePalette = line_->palette();
    linePalette.setColor(QPalette::Window, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f));
    line_->setPalette(linePalette);
    // This runs InfoEntry's own refreshIcon(), since overrides do not apply during construction,
    // and through it placeSubviews(), so the child widgets must exist by now.
    setEnabled(isButton);
    applyViewingAppearance();
    // The value and the symbol are drawn in the appearance's colours: a switch draws them anew.
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this, [this] {
        // shownText_ holds the plain value, from which the coloured HTML can be built again.
        if (!shownText_.isEmpty())
            updateTextLabel(shownText_);
        refreshIcon();
    });
}

QWidget* InfoEntry::makeTextField()
{
    auto* field = new TextField(this);
    field->setClearButtonEnabled(true);
    field->setFont(Font::preferredFont(TextStyle::body, FontWeight::medium));
    return field;
}

// The field is made on first request, by which time makeTextField() reaches the subclass's
// version. It may be asked for while viewing, as text() and setText() do, and then stays hidden
// until editing starts.
QWidget* InfoEntry::textField()
{
    if (!textField_) {
        textField_ = makeTextField();
        textField_->setParent(this);
        textField_->setVisible(editing_ && !hidesOnEditing);
    }
    return textField_;
}

// For a token field this is the line edit inside it. The result is null if makeTextField() returns
// some other kind of widget, and text() and setText() do not check for that.
QLineEdit* InfoEntry::lineEdit()
{
    QWidget* field = textField();
    if (auto* tokens = qobject_cast<TokenField*>(field))
        return tokens->lineEdit();
    return qobject_cast<QLineEdit*>(field);
}

void InfoEntry::setTitle(const QString& title)
{
    title_ = title;
    label_->setText(title);
}

// White space is trimmed only for the test; a value that has other characters is returned as
// typed.
std::optional<QString> InfoEntry::text()
{
    const QString value = lineEdit()->text();
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

// The field keeps the whole value while the label gets what String::host() returns, so text()
// still yields the full address when only the site is shown.
void InfoEntry::setText(const std::optional<QString>& value)
{
    lineEdit()->setText(value.value_or(QString()));
    // A field too narrow for its value shows how it begins: an address by its site.
    lineEdit()->setCursorPosition(0);
    updateTextLabel(value ? std::optional<QString>(String::host(*value)) : std::nullopt);
}

void InfoEntry::updateTextLabel(const std::optional<QString>& value)
{
    if (blank(value)) {
        shownText_.clear();
        textLabel_->clear();
    } else {
        shownText_ = *value;
        const QFont font = valueFont();
        QString html = QStringLiteral("<span style=\"color:%1\">%2</span>")
                           .arg(Color::text().resolved(this).name(QColor::HexArgb), value->toHtmlEscaped());
        // The sublabel is read only while the HTML is built. Changing it has no visible effect
        // until updateTextLabel() runs again.
        if (sublabel)
            html += QStringLiteral("<br><span style=\"font-variant:small-caps;color:%1\">%2</span>")
                        .arg(Color::tertiaryText().resolved(this).name(QColor::HexArgb), sublabel->toHtmlEscaped());
        textLabel_->setFont(font);
        textLabel_->setText(html);
    }
    // New text changes the size hint but not necessarily the entry's size, so no resize event can
    // be relied on to move the children.
    textLabel_->adjustSize();
    updateGeometry();
    placeSubviews();
}

// Hides QWidget::setEnabled(): it governs the button and the icon's tint, not the entry widget,
// whose text field stays usable. enabled_ also remembers the state while editing switches the
// button off.
void InfoEntry::setEnabled(bool enabled)
{
    enabled_ = enabled;
    button_->setEnabled(enabled);
    refreshIcon();
}

void InfoEntry::setEntryHidden(bool hidden)
{
    entryHidden_ = hidden;
    setVisible(!hidden);
}

double InfoEntry::iconWidth() const
{
    // The pixmap's width is in device pixels; dividing by the ratio gives layout units, so 32
    // pixels at a ratio of 2 count as 16. A suppressed icon takes no width, though its pixmap is
    // kept.
    return showsIcon && !iconPixmap_.isNull() ? iconPixmap_.width() / iconPixmap_.devicePixelRatio() : 0;
}

void InfoEntry::refreshIcon()
{
    if (image.isEmpty() || !platform::Symbols::exists(image)) {
        if (image.isEmpty() || !iconPixmap_.isNull())
            iconPixmap_ = QPixmap();
    } else {
        const QColor color = (enabled_ && wantsTint ? Color::applicationTint() : Color::text()).resolved(this);
        // The symbol scales with the caption font: at 12 pixels its side is 12 * 1.3 = 15.6,
        // rounded to 16.
        const int side = qRound(QFontInfo(Font::preferredFont(TextStyle::caption1)).pixelSize() * 1.3);
        iconPixmap_ = platform::Symbols::pixmap(image, side, color, devicePixelRatioF());
    }
    imageView_->setPixmap(showsIcon ? iconPixmap_ : QPixmap());
    placeSubviews();
}

double InfoEntry::labelHeight() const
{
    return QFontMetricsF(label_->font()).height();
}

double InfoEntry::labelTextWidth() const
{
    return QFontMetricsF(label_->font()).horizontalAdvance(label_->text());
}

// With a label height of 18 the plain row is 36. At width 300 and labelColumn 90 the field gets
// 300 - 100 = 200; if it needs 50 there and its one-row hint is 24, the row grows by 26 to 62.
// labelColumn must be current, or the wrapping is measured at the wrong width.
int InfoEntry::formHeight(int width) const
{
    const int row = qRound(2.0 * labelHeight());
    if (!textField_ || !textField_->hasHeightForWidth())
        return row;
    // Tokens that wrap make the row taller, by what the field outgrows a single row.
    const int fieldWidth = std::max(width - qRound(labelColumn + 10), 0);
    return row + std::max(0, textField_->heightForWidth(fieldWidth) - textField_->sizeHint().height());
}

QSize InfoEntry::sizeHint() const
{
    if (editing_)
        return {0, formHeight(width())};
    // These paddings must match the offsets in placeSubviews(): 10 before the icon, 5 between icon
    // and value, 10 after. An icon of 16 and a value of 60 make 101; without the icon it is 85.
    const double width = 10 + iconWidth() + 5 + textLabel_->sizeHint().width() + 10;
    return {qRound(width), qRound(2.2 * labelHeight())};
}

void InfoEntry::applyEditingAppearance()
{
    editing_ = true;
    imageView_->setVisible(false);
    textLabel_->setVisible(false);
    line_->setVisible(false);
    label_->setVisible(!hidesOnEditing);
    textField()->setVisible(!hidesOnEditing);
    // The button still covers most of the row in the form, so a fact's button is switched off
    // there. applyViewingAppearance() switches it on again if enabled_ says so.
    if (!isButton)
        button_->setEnabled(false);
    placeSubviews();
}

void InfoEntry::applyViewingAppearance()
{
    editing_ = false;
    imageView_->setVisible(true);
    textLabel_->setVisible(true);
    line_->setVisible(true);
    label_->setVisible(false);
    // The member is tested instead of calling textField(), which would create a field just to hide
    // it.
    if (textField_) {
        if (textField_->hasFocus() || (lineEdit() && lineEdit()->hasFocus()))
            textField_->clearFocus();
        textField_->setVisible(false);
    }
    if (enabled_)
        button_->setEnabled(true);
    placeSubviews();
}

void InfoEntry::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSubviews();
}

// Frames are worked out left to right and then mirrored as needed. It runs on resizing and also
// straight from the setters, because text, icon or mode can change while the size stays the same.
void InfoEntry::placeSubviews()
{
    const int h = height();
    const QRect button(3, 4, std::max(width() - 5, 0), std::max(h - 8, 0));
    button_->setGeometry(platform::Mirror(this, rect())(button));
    // The symbol and the value lie inside the button, and mirror within it.
    const platform::Mirror inButton(this, QRect(QPoint(), button.size()));
    const double icon = iconWidth();
    const QSize iconSize = showsIcon ? iconPixmap_.deviceIndependentSize().toSize() : QSize(0, 0);
    // The button starts at (3, 4) in the entry, hence the - 3 and - 4 that turn entry positions
    // into button positions. In an entry 40 high, a 16-unit icon gets y = (40 - 16) / 2 - 4 = 8,
    // which is 12 from the entry's top and so centred.
    imageView_->setGeometry(inButton(QRect(10 - 3, (h - iconSize.height()) / 2 - 4, iconSize.width(), iconSize.height())));
    const QSize textSize = textLabel_->sizeHint();
    textLabel_->setGeometry(inButton(QRect(qRound(10 + icon + 5) - 3, (h - textSize.height()) / 2 - 4,
                                           textSize.width(), textSize.height())));
    const platform::Mirror mirror(this, rect());
    line_->setGeometry(mirror(QRect(0, 10, 1, std::max(h - 20, 0))));
    const int labelHeight = qRound(this->labelHeight());
    label_->setGeometry(mirror(QRect(0, (h - labelHeight) / 2, qRound(labelColumn), labelHeight)));
    // The title leans towards its field, whichever way its own text runs.
    label_->setAlignment((mirror.reversed() ? Qt::AlignLeft | Qt::AlignAbsolute : Qt::AlignRight) | Qt::AlignVCenter);
    if (textField_) {
        // The same gap of 10 after the title column is used in formHeight(); both must agree, or
        // the height is measured for another field width than the one set here.
        const int left = qRound(labelColumn + 10);
        const int fieldWidth = std::max(width() - left, 0);
        const int wanted =
            textField_->hasHeightForWidth() ? textField_->heightForWidth(fieldWidth) : textField_->sizeHint().height();
        const int fieldHeight = std::min(wanted, h);
        textField_->setGeometry(mirror(QRect(left, (h - fieldHeight) / 2, fieldWidth, fieldHeight)));
    }
}

// A press that reaches the entry itself, beside the field, selects the whole value. A field that
// already has the focus keeps its selection and cursor.
void InfoEntry::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (textField_ && textField_->isVisible() && !lineEdit()->hasFocus())
        lineEdit()->selectAll();
}

// tokenField_ is set only after the base constructor has finished, so nothing in that constructor
// may ask for the field. It is hidden here because textField(), which otherwise sets the
// visibility, may not have run yet.
CategoriesEntry::CategoriesEntry(QWidget* parent)
    : InfoEntry(QStringLiteral("tag.fill"), localized::text(QStringLiteral("recipe.Categories")), std::nullopt, false,
                true, parent),
      tokenField_(new TokenField(this))
{
    tokenField_->setVisible(false);
}

QWidget* CategoriesEntry::makeTextField()
{
    return tokenField_;
}

std::optional<QString> CategoriesEntry::text()
{
    return tokenField_->values().join(QStringLiteral(", "));
}

InfoView::InfoView(QWidget* parent)
    : QWidget(parent),
      lang(String::currentLanguage()),
      categories(new CategoriesEntry(this)),
      servings(new InfoEntry(QStringLiteral("person.2.fill"), localized::text(QStringLiteral("recipe.Servings")),
                             std::nullopt, false, true, this)),
      prepTime(new InfoEntry(QStringLiteral("timer"), localized::text(QStringLiteral("recipe.PrepTime")),
                             localized::text(QStringLiteral("recipe.Prep")), false, true, this)),
      cookTime(new InfoEntry(QStringLiteral("timer"), localized::text(QStringLiteral("recipe.CookTime")),
                             localized::text(QStringLiteral("recipe.Cook")), false, true, this)),
      totalTime(new InfoEntry(QStringLiteral("timer"), localized::text(QStringLiteral("recipe.TotalTime")),
                              localized::text(QStringLiteral("recipe.Total")), false, true, this)),
      link(new InfoEntry(QStringLiteral("book.closed.fill"), localized::text(QStringLiteral("recipe.Source")),
                         std::nullopt, false, true, this)),
      cook(new InfoEntry(QStringLiteral("play.circle.fill"), localized::text(QStringLiteral("recipe.CookMode")),
                         std::nullopt, true, true, this)),
      scale(new ScaleEntry(QStringLiteral("aspectratio.fill"),
                           localized::text(QStringLiteral("recipe.AdjustIngredients")), this)),
      groceries(new InfoEntry(QStringLiteral("bag.badge.plus.fill"),
                              localized::text(QStringLiteral("recipe.AddToGroceriesCompact")), std::nullopt, true, true,
                              this)),
      calendar(new InfoEntry(QStringLiteral("calendar"), localized::text(QStringLiteral(".Plan")), std::nullopt, false,
                             true, this)),
      ml(new InfoEntry(QStringLiteral("wand.and.stars"), QStringLiteral("ML"), std::nullopt, true, false, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The calendar is a fact rather than a button, so the constructor did not mark it to leave the
    // form.
    calendar->hidesOnEditing = true;
    categories->tokenField()->delegate = this;
    categories->tokenField()->textDelegate = this;
    // Tokens can wrap onto another row: the form makes room as they come and go.
    connect(categories->tokenField(), &TokenField::valuesChanged, this, [this] {
        if (editing_)
            layoutEntries();
    });
    // Only the fields that can be typed in report their changes. The call to textField() creates
    // them now, so the delegate is set before any value arrives.
    for (InfoEntry* entry : {link, static_cast<InfoEntry*>(servings), prepTime, cookTime, totalTime}) {
        if (auto* field = qobject_cast<TextField*>(entry->textField()))
            field->delegate = this;
    }
    link->button()->setMenuProvider([this](Button*) { return sourceMenu(); });
    link->button()->showsMenuAsPrimaryAction = true;
    // Run again now that the entries are fully constructed, so that an overridden refreshIcon()
    // takes part.
    for (InfoEntry* entry : entries())
        entry->refreshIcon();
    layoutForViewing();
    updateTimeIcons();
}

// This order sets both the reading strip and the rows of the form. The three times share a group
// and are handed to the flow layout as one run.
QList<QList<InfoEntry*>> InfoView::entryGroups() const
{
    return {{ml},   {link},      {categories}, {servings}, {calendar}, {prepTime, cookTime, totalTime},
            {cook}, {groceries}, {scale}};
}

QList<InfoEntry*> InfoView::entries() const
{
    QList<InfoEntry*> flat;
    for (const QList<InfoEntry*>& group : entryGroups())
        flat += group;
    return flat;
}

// A new menu is built on each call, with this view as its Qt parent. The actions hold a guarded
// pointer and do nothing once the view is gone.
QMenu* InfoView::sourceMenu()
{
    auto* menu = new QMenu(this);
    QPointer<InfoView> bar(this);
    menu->addAction(platform::Symbols::icon(QStringLiteral("safari")),
                    localized::text(QStringLiteral("recipe.OpenInBrowser")), [bar] {
                        if (bar && bar->delegate)
                            bar->delegate->infoViewOpenInBrowser(bar);
                    });
    menu->addSeparator();
    menu->addAction(platform::Symbols::icon(QStringLiteral("safari")),
                    localized::text(QStringLiteral(".OpenInDefaultBrowser")), [bar] {
                        if (bar)
                            bar->openInDefaultBrowser();
                    });
    menu->addAction(platform::Symbols::icon(QStringLiteral("square.and.arrow.up")),
                    localized::text(QStringLiteral(".Share")) + localized::text(QStringLiteral("...")), [bar] {
                        if (bar)
                            bar->shareLink();
                    });
    return menu;
}

namespace {

// Recipe data comes from pages, feeds and files, so only web addresses leave the app.
std::optional<QUrl> webUrl(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const std::optional<QUrl> url = String::url(*text);
    if (!url || (url->scheme() != QLatin1String("http") && url->scheme() != QLatin1String("https")))
        return std::nullopt;
    return url;
}

} // namespace

void InfoView::openInDefaultBrowser()
{
    // The address is read from the field, so the command follows what the field holds now rather
    // than what set() was given. A failed opening is only logged.
    if (const std::optional<QUrl> url = webUrl(link->text())) {
        if (const platform::Result<void> opened = Application::open(*url); !opened)
            qCWarning(lcUi) << "Could not open the source:" << opened.error().message;
    }
}

void InfoView::shareLink()
{
    if (const std::optional<QUrl> url = webUrl(link->text()); url && delegate)
        delegate->infoViewShare(*url, link->button());
}

void InfoView::set(const Values& values)
{
    // CategoriesEntry ignores setText(), so the tokens and the label have to be filled separately.
    categories->tokenField()->setValues(values.categories.value_or(QStringList()));
    categories->updateTextLabel(categories->tokenField()->values().join(QStringLiteral(", ")));
    servings->setText(values.servings.value_or(QString()));
    // The language must be in place before the calendar and the localized titles below, which are
    // worded in it.
    lang = values.lang;
    // A link without a host is left out altogether. One with a host is shown, but its button works
    // only outside the viewer and for a web address.
    const bool hasHost = values.link && !String::host(*values.link).isEmpty();
    link->setText(hasHost ? *values.link : QString());
    link->setEnabled(!values.viewer && webUrl(values.link).has_value());
    ml->setText(values.isML ? QStringLiteral("ML") : QString());
    ml->setEnabled(values.isML);
    // An action has no value of its own: its title serves as the text that marks it as present,
    // and an empty text marks it as absent. The visible wording is replaced further down by the
    // one in the recipe's language.
    cook->setText(!values.viewer && values.cook ? cook->label()->text() : QString());
    scale->lang = lang;
    const QString scaleTitle = !values.viewer && values.scale ? localized::adjustIngredients(lang) : QString();
    scale->setTitle(scaleTitle);
    scale->lineEdit()->setText(scaleTitle);
    scale->updateTextLabel(String::host(scaleTitle));
    scale->setConversion(values.conversion);
    scale->setScaleFactor(values.scaleFactor);
    groceries->setText(!values.viewer && values.groceries ? groceries->label()->text() : QString());
    // In the viewer the calendar entry is left as it was. Layout is put off, since
    // updateTimeIcons() at the end lays out everything once.
    if (!values.viewer)
        updateCalendar(values.date, false);
    if (!cook->shownText().isEmpty())
        cook->updateTextLabel(localized::cookMode(lang));
    if (!groceries->shownText().isEmpty())
        groceries->updateTextLabel(localized::addToGroceriesCompact(lang));
    // The sublabels come before the values, because setText() builds the label's HTML from both.
    prepTime->sublabel = localized::prep(lang);
    cookTime->sublabel = localized::cook(lang);
    totalTime->sublabel = localized::total(lang);
    prepTime->setText(values.prepTime.value_or(QString()));
    cookTime->setText(values.cookTime.value_or(QString()));
    totalTime->setText(values.totalTime.value_or(QString()));
    updateTimeIcons();
}

void InfoView::setEditing(bool editing)
{
    if (editing_ == editing)
        return;
    editing_ = editing;
    if (editing)
        layoutForEditing();
    else
        layoutForViewing();
}

void InfoView::setHorizontalInset(double inset)
{
    // The title column does not depend on the inset, but the form is set up again as a whole;
    // while viewing, new frames are enough.
    horizontalInset_ = inset;
    if (editing_)
        layoutForEditing();
    else
        layoutEntries();
}

void InfoView::updateCalendar(const std::optional<QDateTime>& date, bool relayout)
{
    // The date shows only if the setting allows it and it is not earlier than Date::day() of the
    // present moment. Otherwise the empty text removes any date shown before.
    if (Settings::shared().calendarDisplayInDishview() && date && *date >= Date::day(QDateTime::currentDateTime()))
        calendar->setText(relativeDate(*date, lang));
    else
        calendar->setText(QString());
    if (relayout)
        updateTimeIcons();
}

// Among the times that have a value, only the first keeps the timer. With preparation and total
// but no cooking time, preparation has it and total does not; with a total alone, the total has
// it. The icons must be refreshed before the layout, as their width is part of the size hints.
void InfoView::updateTimeIcons()
{
    totalTime->showsIcon = !(totalTime->text() && (cookTime->text() || prepTime->text()));
    cookTime->showsIcon = !(cookTime->text() && prepTime->text());
    prepTime->showsIcon = true;
    for (InfoEntry* entry : {prepTime, cookTime, totalTime}) {
        entry->refreshIcon();
        entry->updateGeometry();
    }
    layoutEntries();
}

// Returns one placement per entry, in the order of entries(), in left-to-right coordinates. It
// changes no geometry, so heightForWidth() can try out any width.
QList<InfoView::Placement> InfoView::place(int width) const
{
    QList<Placement> placements;
    if (editing_) {
        double y = 0;
        const int entryWidth = qRound(width - 2 * horizontalInset_);
        for (InfoEntry* entry : entries()) {
            const int h = entry->formHeight(entryWidth);
            Placement placement;
            placement.hidden = entry->hidesOnEditing;
            placement.frame = QRect(qRound(horizontalInset_), qRound(y), entryWidth, h);
            // A hidden entry gets a frame at the current height but does not push the next row
            // down.
            if (!entry->hidesOnEditing)
                y += h;
            placements.append(placement);
        }
        return placements;
    }
    // A value longer than a whole row is cut at the row's end rather than reaching past it.
    const int row = std::max(qRound(width - 2 * horizontalInset_) + 10, 0);
    const auto sizeOf = [row](const InfoEntry* entry) {
        const QSize size = entry->sizeHint();
        return QSize(std::min(size.width(), row), size.height());
    };
    QList<QList<ViewerGeometry::FlowEntry>> groups;
    for (const QList<InfoEntry*>& group : entryGroups()) {
        QList<ViewerGeometry::FlowEntry> flow;
        for (InfoEntry* entry : group)
            flow.append({QSizeF(sizeOf(entry)), entry->iconWidth(), entry->isButton, !blank(entry->text())});
        groups.append(flow);
    }
    const QList<QList<ViewerGeometry::FlowPlacement>> flowed =
        ViewerGeometry::flowLayout(groups, horizontalInset_, width);
    const QList<QList<InfoEntry*>> entryGroups = this->entryGroups();
    // The flow's result is read by the same group and entry positions as its input, then flattened
    // into the order of entries().
    for (int g = 0; g < entryGroups.size(); ++g) {
        for (int e = 0; e < entryGroups[g].size(); ++e) {
            const ViewerGeometry::FlowPlacement& flow = flowed[g][e];
            placements.append(
                {QRect(flow.origin.toPoint(), sizeOf(entryGroups[g][e])), flow.hidden, flow.lineHidden});
        }
    }
    return placements;
}

void InfoView::layoutEntries()
{
    updateGeometry();
    const QList<InfoEntry*> all = entries();
    const QList<Placement> placements = place(width());
    const platform::Mirror mirror(this, rect());
    for (int index = 0; index < all.size(); ++index) {
        InfoEntry* entry = all[index];
        // The hidden state follows from the placement alone, and the frame is set for hidden
        // entries too.
        entry->setEntryHidden(placements[index].hidden);
        entry->setGeometry(mirror(placements[index].frame));
        // In the form the separators stay hidden, as applyEditingAppearance() left them.
        if (!editing_)
            entry->line()->setVisible(!placements[index].lineHidden);
    }
}

// All titles share one column, so the fields line up. Title widths of 62, 80 and 71 give 80 + 3 =
// 83, and the fields start 10 further on, at 93. Entries left out of the form do not widen it.
void InfoView::updateLabelConstraints()
{
    double column = 0;
    for (InfoEntry* entry : entries()) {
        if (!entry->hidesOnEditing)
            column = std::max(column, entry->labelTextWidth() + 3);
    }
    for (InfoEntry* entry : entries())
        entry->labelColumn = column;
}

void InfoView::layoutForEditing()
{
    // The column comes first: the row heights and field positions set below depend on it.
    updateLabelConstraints();
    for (InfoEntry* entry : entries())
        entry->applyEditingAppearance();
    layoutEntries();
}

void InfoView::layoutForViewing()
{
    for (InfoEntry* entry : entries())
        entry->applyViewingAppearance();
    layoutEntries();
}

int InfoView::heightForWidth(int width) const
{
    const QList<InfoEntry*> all = entries();
    if (!editing_ && std::none_of(all.begin(), all.end(), [](InfoEntry* entry) { return !blank(entry->text()); }))
        return 0;
    const QList<Placement> placements = place(width);
    // The last entry that shows is taken as the lowest one. QRect::bottom() is one less than top
    // plus height, hence the + 1: a frame at 120 with height 40 gives 159 + 1 + 20 = 180 while
    // viewing, and 200 while editing.
    for (qsizetype index = placements.size() - 1; index >= 0; --index) {
        if (!placements[index].hidden)
            return placements[index].frame.bottom() + 1 + (editing_ ? 40 : 20);
    }
    return 0;
}

QSize InfoView::sizeHint() const
{
    return {0, heightForWidth(std::max(width(), 1))};
}

// Matches the start of a name regardless of case and keeps the order of availableCategories: "so"
// finds "Soups" but not "Miso".
QStringList InfoView::completionsForSubstring(TokenField*, const QString& substring)
{
    const QString prefix = substring.toLower();
    QStringList found;
    for (const QString& name : availableCategories) {
        if (name.toLower().startsWith(prefix))
            found.append(name);
    }
    return found;
}

void InfoView::textFieldDidChange(QLineEdit*)
{
    if (delegate)
        delegate->infoDidChange(this);
}

void InfoView::textFieldDidBecomeFirstResponder(QLineEdit* field)
{
    // Focus messages are passed on only if the delegate also implements TextFieldDelegate. A null
    // delegate gives a null cast, so no separate check is needed.
    if (auto* fields = dynamic_cast<TextFieldDelegate*>(delegate))
        fields->textFieldDidBecomeFirstResponder(field);
}

void InfoView::textFieldDidResignFirstResponder(QLineEdit* field)
{
    if (auto* fields = dynamic_cast<TextFieldDelegate*>(delegate))
        fields->textFieldDidResignFirstResponder(field);
}

void InfoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutEntries();
}

} // namespace pantry

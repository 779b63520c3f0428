#include "app/browser/BrowserSearchBar.h"

#include "app/shell/Localized.h"
#include "framework/ui/Color.h"
#include "framework/ui/Button.h"
#include "framework/ui/Font.h"
#include "framework/ui/ListCellDelegate.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace nimo {

namespace {

constexpr int searchBarButtonSide = 38;
// The rounded field's corners, and how far its text stands in from its ends.
constexpr int fieldRadius = 10;
constexpr int fieldPadding = 8;
// The change between the bar's faces: the chrome's spring.
constexpr double slideSeconds = 0.5;
constexpr double slideDamping = 1.0;
constexpr int symbolSide = 17;
// The header's title and hairline stand this far in from both sides.
constexpr int headerInset = 24;
// The line between two suggestions stops this far short of the list's far edge.
constexpr int separatorTrailingInset = 8;

bool isHeader(const QModelIndex& index)
{
    return !index.data(Qt::UserRole).isValid();
}

// A suggestion: its title over its address in the list's two looks; a group's header: its
// title in small capitals over a hairline, with room above it that sets the group apart from the
// one before.
class SuggestionsDelegate : public pantry::ListCellDelegate {
public:
    explicit SuggestionsDelegate(QObject* parent) : pantry::ListCellDelegate(suggestionContent(), parent) { }

    static pantry::ListContentConfiguration suggestionContent()
    {
        pantry::ListContentConfiguration content;
        content.imageSide = pantry::SymbolConfigurations::large().side();
        return content;
    }

    static QFont headerFont()
    {
        return pantry::Font::smallCaps(pantry::Font::preferredFont(
            pantry::TextStyle::body, pantry::FontWeight::semibold, pantry::UIFontDescriptorSystemDesign::rounded));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!isHeader(index))
            return pantry::ListCellDelegate::sizeHint(option, index);
        return {option.rect.width(), qRound(2.5 * QFontMetrics(headerFont()).height())};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!isHeader(index)) {
            pantry::ListCellDelegate::paint(painter, option, index);
            paintSeparator(painter, option, index);
            return;
        }
        const QWidget* view = option.widget;
        const int labelHeight = QFontMetrics(headerFont()).height();
        const QRect content(option.rect.left(), option.rect.bottom() + 1 - 2 * labelHeight, option.rect.width(),
                            2 * labelHeight);
        painter->save();
        painter->fillRect(option.rect, pantry::Color::background().resolved(view));
        painter->setFont(headerFont());
        painter->setPen(pantry::Color::text().resolved(view));
        platform::Mirror(option.direction, option.rect)
            .drawText(painter, content.adjusted(headerInset, 0, -headerInset, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
        const double hairline = 1.0 / (view ? view->devicePixelRatioF() : 1.0);
        painter->fillRect(QRectF(content.left() + headerInset, content.bottom() + 1 - hairline,
                                 content.width() - 2 * headerInset, hairline),
                          pantry::Color::separator().resolved(view));
        painter->restore();
    }

private:
    // Rows of one group are parted by a line from the text's edge to 8 short of the far edge.
    static void paintSeparator(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        const QModelIndex next = index.sibling(index.row() + 1, 0);
        if (!next.isValid() || isHeader(next))
            return;
        pantry::ListViewCell cell;
        cell.contentConfiguration = suggestionContent();
        const int leading = cell.contentLeading(pantry::CellState());
        const QRect line(option.rect.left() + leading, option.rect.bottom(),
                         option.rect.width() - leading - separatorTrailingInset, 1);
        painter->fillRect(platform::Mirror(option.direction, option.rect)(line),
                          pantry::Color::separator().resolved(option.widget));
    }
};

} // namespace

BrowserSearchBar::BrowserSearchBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BrowserSearchBar"));
    field_ = new QLineEdit(this);
    field_->setAlignment(Qt::AlignCenter);
    field_->setClearButtonEnabled(false);
    field_->installEventFilter(this);
    imageButton_ = makeButton(QStringLiteral("bookmark"), localized::text(QStringLiteral("browser.Bookmark")));
    back_ = makeButton(QStringLiteral("arrow.left"), QString());
    forward_ = makeButton(QStringLiteral("arrow.right"), QString());
    reload_ = makeButton(QStringLiteral("arrow.clockwise"), QString());
    back_->setEnabled(false);
    forward_->setEnabled(false);
    cancel_ = new QToolButton(this);
    cancel_->setText(localized::text(QStringLiteral(".Cancel")));
    cancel_->setAutoRaise(true);
    cancel_->hide();
    rightButtons_ = new QWidget(this);
    rightLayout_ = new QHBoxLayout(rightButtons_);
    rightLayout_->setContentsMargins(0, 0, 0, 0);
    rightLayout_->setSpacing(0);

    face_ = new QWidget(this);
    field_->setParent(face_);
    for (QWidget* each :
         {static_cast<QWidget*>(imageButton_), static_cast<QWidget*>(back_), static_cast<QWidget*>(forward_),
          static_cast<QWidget*>(reload_), static_cast<QWidget*>(cancel_), rightButtons_})
        each->setParent(face_);
    auto* row = new QHBoxLayout(face_);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(2);
    row->addWidget(imageButton_);
    row->addWidget(back_);
    row->addWidget(field_, 1);
    row->addWidget(forward_);
    row->addWidget(reload_);
    row->addWidget(cancel_);
    row->addWidget(rightButtons_);

    progressTrack_ = new QWidget(this);
    progressTrack_->setFixedHeight(2);
    progressBar_ = new QWidget(progressTrack_);
    progressBar_->setAutoFillBackground(true);
    pantry::setPaletteColor(progressBar_, QPalette::Window, pantry::Color::applicationTint());
    progressBar_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(face_);
    column->addWidget(progressTrack_);

    connect(imageButton_, &QToolButton::clicked, this, [this] {
        if (canBookmark_)
            emit bookmarkRequested();
        else
            field_->setFocus(Qt::MouseFocusReason);
    });
    connect(back_, &QToolButton::clicked, this, &BrowserSearchBar::backRequested);
    connect(forward_, &QToolButton::clicked, this, &BrowserSearchBar::forwardRequested);
    connect(reload_, &QToolButton::clicked, this, &BrowserSearchBar::reloadOrStopRequested);
    connect(cancel_, &QToolButton::clicked, this, &BrowserSearchBar::cancel);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (active_)
            emit returnPressed();
    });
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        finishSlide();
        emit textEdited(text);
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now == field_ && !active_)
            focusCameIn(old);
    });
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this, [this] {
        traits_.reset();
        updateForTraits();
    });
    showFace();
    updateForTraits();
}

QToolButton* BrowserSearchBar::makeButton(const QString& symbol, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFixedSize(searchBarButtonSide, 30);
    button->setIconSize(QSize(symbolSide, symbolSide));
    button->setToolTip(toolTip);
    setSymbol(button, symbol);
    return button;
}

void BrowserSearchBar::setSymbol(QToolButton* button, const QString& symbol)
{
    // Drawn in the bar's secondary text colour, so they show on light and dark bars alike; the
    // way back points the way the bar reads.
    button->setProperty("symbol", symbol);
    const qreal ratio = devicePixelRatioF();
    const QString shape = platform::Mirror(this, rect()).symbol(symbol);
    QColor tint = pantry::Color::secondaryText().resolved(this);
    QIcon icon;
    icon.addPixmap(platform::Symbols::pixmap(shape, symbolSide, tint, ratio), QIcon::Normal);
    tint.setAlphaF(tint.alphaF() * 0.35f);
    icon.addPixmap(platform::Symbols::pixmap(shape, symbolSide, tint, ratio), QIcon::Disabled);
    button->setIcon(icon);
}

void BrowserSearchBar::updateForTraits()
{
    const platform::Traits traits = platform::AppearanceState::shared().traits(this);
    if (traits_ == traits)
        return;
    traits_ = traits;
    const bool compact = traits.compactWidth && traits.compactHeight;
    field_->setFont(pantry::Font::systemFont(fontSize(compact), pantry::FontWeight::medium,
                                             pantry::UIFontDescriptorSystemDesign::rounded));
    field_->setFixedHeight(fieldHeight(compact));
    setFieldStyle(false);
    for (QToolButton* button : {imageButton_, back_, forward_, reload_})
        setSymbol(button, button->property("symbol").toString());
}

QColor BrowserSearchBar::fieldFill() const
{
    // The rounded field: grey over whatever the bar shows, a little stronger in the dark.
    return QColor(128, 128, 128, traits_ && traits_->dark ? 51 : 26);
}

void BrowserSearchBar::setFieldStyle(bool bare)
{
    // Bare, the field draws nothing: the slide draws it and its text itself.
    const QColor fill = bare ? QColor(Qt::transparent) : fieldFill();
    const QColor text = bare ? QColor(Qt::transparent) : pantry::Color::text().resolved(this);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: %3px; "
                                         "padding: 0 %4px; color: %2; }")
                              .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb))
                              .arg(fieldRadius)
                              .arg(fieldPadding));
}

QString BrowserSearchBar::hostLabel(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    QString host = url.isValid() ? url.host() : QString();
    if (host.isEmpty())
        return text;
    if (host.startsWith(u"www."))
        host.remove(0, 4);
    return host;
}

void BrowserSearchBar::setLabelText(const QString& text)
{
    labelText_ = text;
    if (!active_)
        showFace();
}

void BrowserSearchBar::showFace()
{
    // At rest the field is the page's title, which no key changes.
    field_->setReadOnly(!active_);
    if (active_) {
        field_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        field_->setPlaceholderText(localized::text(QStringLiteral("browser.Search")));
    } else {
        field_->setAlignment(Qt::AlignCenter);
        field_->setPlaceholderText(QString());
        field_->setText(hostLabel(labelText_));
    }
    // Editing, the field stands alone beside Cancel: the title face's buttons go with it.
    cancel_->setVisible(active_);
    rightButtons_->setVisible(!active_);
    for (QToolButton* button : {imageButton_, back_, forward_, reload_})
        button->setVisible(!active_);
}

void BrowserSearchBar::setActive(bool active)
{
    finishSlide();
    const bool slides = active != active_ && platform::Animator::animationsEnabled() && isVisible();
    std::optional<BarSlide::Face> from;
    BarSlide::Text leaving;
    double hostLeft = 0;
    if (slides) {
        from = faceForSlide();
        leaving = {field_->text(), textLeft()};
        // Leaving an edit, the title slides back from where the host stands in the address.
        hostLeft = leaving.left;
        for (const char* prefix : {"http://www.", "https://www.", "http://", "https://"})
            if (leaving.text.startsWith(QLatin1String(prefix))) {
                hostLeft += QFontMetricsF(field_->font()).horizontalAdvance(QLatin1String(prefix));
                break;
            }
    }
    active_ = active;
    if (active)
        field_->setText(labelText_);
    showFace();
    updateImageButton();
    if (!from)
        return;
    face_->layout()->activate();
    const BarSlide::Face to = faceForSlide();
    const BarSlide::Text coming{field_->text(), textLeft()};
    // Beginning, the title moves to where the address starts, and the address comes from where
    // the title stood; ending, the address moves off as the title comes back to the middle.
    const double distance = active ? coming.left - leaving.left : coming.left - hostLeft;
    slide_ = new BarSlide(this, *from, to, leaving, coming, distance);
    auto* hidden = new QGraphicsOpacityEffect(face_);
    hidden->setOpacity(0);
    face_->setGraphicsEffect(hidden);
    slideAnimator_ = new platform::Animator(slideSeconds, slideDamping, this);
    slideAnimator_->addAnimations([slide = slide_](double progress) {
        if (slide)
            slide->setProgress(progress);
    });
    slideAnimator_->addCompletion([this, slide = slide_](bool) {
        face_->setGraphicsEffect(nullptr);
        if (slide)
            slide->deleteLater();
    });
    slideAnimator_->start();
}

void BrowserSearchBar::finishSlide()
{
    if (slideAnimator_)
        slideAnimator_->finish();
}

BarSlide::Face BrowserSearchBar::faceForSlide()
{
    // Read-only and with nothing selected, the field draws no caret and no selection either.
    const bool readOnly = field_->isReadOnly();
    const int selectionStart = field_->selectionStart();
    const int selectionLength = field_->selectionLength();
    setFieldStyle(true);
    field_->setReadOnly(true);
    field_->deselect();
    BarSlide::Face face{face_->grab(), QRectF(field_->geometry().translated(face_->pos()))};
    if (selectionStart >= 0)
        field_->setSelection(selectionStart, selectionLength);
    field_->setReadOnly(readOnly);
    setFieldStyle(false);
    return face;
}

double BrowserSearchBar::textLeft()
{
    // The field keeps the start of its text in sight, where its first character stands.
    field_->setCursorPosition(0);
    const QRectF caret = field_->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    return field_->mapTo(this, caret.center().toPoint()).x();
}

void BrowserSearchBar::setProgress(double value)
{
    progress_ = std::clamp(value, 0.0, 1.0);
    setSymbol(reload_, progress_ < 1 ? QStringLiteral("xmark") : QStringLiteral("arrow.clockwise"));
    updateImageButton();
    const int width = int(progressTrack_->width() * progress_);
    progressBar_->setGeometry(0, 0, width, progressTrack_->height());
    progressBar_->setVisible(progress_ > 0 && progress_ < 1 && !field_->hasFocus());
}

void BrowserSearchBar::updateImageButton()
{
    canBookmark_ = !(progress_ < 1 || field_->hasFocus() || active_);
    setSymbol(imageButton_, canBookmark_ ? QStringLiteral("bookmark") : QStringLiteral("magnifyingglass"));
}

void BrowserSearchBar::setRightButtons(const QList<QWidget*>& buttons)
{
    while (QLayoutItem* item = rightLayout_->takeAt(0)) {
        if (item->widget())
            item->widget()->setParent(nullptr);
        delete item;
    }
    for (QWidget* button : buttons) {
        button->setParent(rightButtons_);
        button->setFixedWidth(44);
        rightLayout_->addWidget(button);
    }
}

void BrowserSearchBar::cancel()
{
    field_->clear();
    field_->clearFocus();
    emit cancelled();
}

void BrowserSearchBar::focusCameIn(QWidget* from)
{
    // Only the user's own act begins an edit: a click, a shortcut, or Tab from a field still in
    // sight. A field that goes away hands the keyboard on with Tab's reason too, and a window
    // coming to the front or a sheet closing hands it to its last or first field: the page gets
    // it then.
    const bool tabbed =
        (focusReason_ == Qt::TabFocusReason || focusReason_ == Qt::BacktabFocusReason) && from && from->isVisible();
    if (focusReason_ == Qt::MouseFocusReason || focusReason_ == Qt::ShortcutFocusReason || tabbed) {
        emit editingBegan();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (!field_->hasFocus() || active_)
            return;
        emit focusDeclined();
        if (field_->hasFocus())
            field_->clearFocus();
    });
}

bool BrowserSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    // Which way the keyboard came is decided once the field has it, when it is known where from.
    if (watched == field_ && event->type() == QEvent::FocusIn)
        focusReason_ = static_cast<QFocusEvent*>(event)->reason();
    // A click into a field that has the keyboard already (it is about to pass it on) edits too.
    if (watched == field_ && event->type() == QEvent::MouseButtonPress && !active_ && field_->hasFocus())
        emit editingBegan();
    if (watched == field_ && event->type() == QEvent::KeyPress && active_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    // The size classes follow the window.
    if (watched == window() && event->type() == QEvent::Resize)
        updateForTraits();
    return QWidget::eventFilter(watched, event);
}

void BrowserSearchBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (window() != this)
        window()->installEventFilter(this);
    updateForTraits();
}

void BrowserSearchBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    finishSlide();
    setProgress(progress_);
}

BarSlide::BarSlide(QWidget* bar, Face from, Face to, Text leaving, Text coming, double distance)
    : QWidget(bar),
      from_(std::move(from)),
      to_(std::move(to)),
      leaving_(std::move(leaving)),
      coming_(std::move(coming)),
      distance_(distance)
{
    setObjectName(QStringLiteral("BarSlide"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(bar->rect());
    raise();
    show();
}

void BarSlide::setProgress(double progress)
{
    progress_ = progress;
    update();
}

void BarSlide::paintEvent(QPaintEvent*)
{
    auto* bar = static_cast<BrowserSearchBar*>(parentWidget());
    const double p = std::clamp(progress_, 0.0, 1.0);
    const auto between = [p](double a, double b) { return a + (b - a) * p; };
    const QRectF field(between(from_.field.left(), to_.field.left()), between(from_.field.top(), to_.field.top()),
                       between(from_.field.width(), to_.field.width()),
                       between(from_.field.height(), to_.field.height()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar->fieldFill());
    painter.drawRoundedRect(field, fieldRadius, fieldRadius);
    const QPointF chrome = bar->face()->pos();
    painter.setOpacity(1 - p);
    painter.drawPixmap(chrome, from_.chrome);
    painter.setOpacity(p);
    painter.drawPixmap(chrome, to_.chrome);

    painter.setClipRect(field.adjusted(fieldPadding / 2.0, 0, -fieldPadding / 2.0, 0));
    painter.setFont(bar->field()->font());
    painter.setPen(pantry::Color::text().resolved(bar));
    const auto draw = [&](const Text& text, double left, double opacity) {
        painter.setOpacity(opacity);
        // An address reads left to right whichever way the bar does.
        painter.setLayoutDirection(text.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        painter.drawText(QRectF(left, field.top(), 1e6, field.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute | Qt::TextSingleLine, text.text);
    };
    draw(leaving_, leaving_.left + distance_ * p, 1 - p);
    draw(coming_, coming_.left - distance_ * (1 - p), p);
}

BrowserSearchResults::BrowserSearchResults(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("BrowserSearchResults"));
    setUniformItemSizes(false);
    setItemDelegate(new SuggestionsDelegate(this));
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (const auto picked = site(row(item)))
            emit sitePicked(picked->url);
    });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (const auto picked = site(row(item)))
            emit sitePicked(picked->url);
    });
}

void BrowserSearchResults::applySnapshot()
{
    clear();
    QStringList sections;
    for (const Sites::Site& each : flatData)
        if (!sections.contains(each.section))
            sections.append(each.section);
    for (const QString& section : sections) {
        auto* header = new QListWidgetItem(section, this);
        header->setFlags(Qt::NoItemFlags);
        for (int index = 0; index < flatData.size(); ++index) {
            const Sites::Site& each = flatData[index];
            if (each.section != section)
                continue;
            auto* item = new QListWidgetItem(this);
            item->setText(each.label);
            item->setData(pantry::ListCellDelegate::secondaryTextRole, Sites::displayAddress(each.url));
            item->setData(pantry::ListCellDelegate::symbolRole,
                          each.isBookmark() ? QStringLiteral("bookmark") : QStringLiteral("clock"));
            item->setData(Qt::UserRole, index);
        }
    }
}

std::optional<Sites::Site> BrowserSearchResults::site(int row) const
{
    const QListWidgetItem* entry = item(row);
    if (!entry || !entry->data(Qt::UserRole).isValid())
        return std::nullopt;
    const int index = entry->data(Qt::UserRole).toInt();
    if (index < 0 || index >= flatData.size())
        return std::nullopt;
    return flatData[index];
}

void BrowserSearchResults::contextMenuEvent(QContextMenuEvent* event)
{
    const auto picked = site(row(itemAt(event->pos())));
    if (!picked)
        return;
    QMenu menu(this);
    if (picked->isBookmark())
        menu.addAction(platform::Symbols::icon(QStringLiteral("ellipsis")), localized::text(QStringLiteral(".Edit")),
                       this, [picked, this] { Sites::editBookmark(*picked, window()); });
    menu.addAction(platform::Symbols::icon(QStringLiteral("trash")), localized::text(QStringLiteral(".Delete")), this,
                   [picked] { Sites::delete_(*picked); });
    menu.exec(event->globalPos());
}

BrowserSearchController::BrowserSearchController(QObject* parent)
    : QObject(parent), bar_(new BrowserSearchBar), results_(new BrowserSearchResults)
{
    results_->hide();
    connect(bar_, &BrowserSearchBar::editingBegan, this, &BrowserSearchController::beginEditing);
    connect(bar_, &BrowserSearchBar::textEdited, this, [this] {
        shouldPresentInitialResults = false;
        updateResults();
    });
    connect(bar_, &BrowserSearchBar::returnPressed, this, [this] { commit(); });
    connect(bar_, &BrowserSearchBar::cancelled, this, [this] { commit(); });
    connect(results_, &BrowserSearchResults::sitePicked, this, [this](const QString& url) { commit(url); });
}

void BrowserSearchController::setText(const QString& text)
{
    text_ = text;
    bar_->setLabelText(text);
}

void BrowserSearchController::setActive(bool active)
{
    active_ = active;
    shouldPresentInitialResults = true;
    bar_->setActive(active);
    if (active)
        fetcher_ = std::make_unique<Sites::Entries>(
            [this](const QList<Sites::Site>&, const QList<Sites::Site>&) { updateResults(); });
    else
        fetcher_.reset();
    results_->setVisible(active);
    if (!active) {
        results_->flatData.clear();
        results_->applySnapshot();
    }
}

void BrowserSearchController::beginEditing()
{
    setActive(true);
    // The whole address is selected once the focus change has settled, its start in sight where
    // the title slid to.
    QTimer::singleShot(0, bar_->field(), [field = bar_->field()] {
        field->setSelection(int(field->text().size()), -int(field->text().size()));
    });
}

void BrowserSearchController::updateResults()
{
    QList<Sites::Site> sites;
    if (fetcher_)
        sites = fetcher_->bookmarksResults() + fetcher_->historyResults();
    const QString query = bar_->field()->text();
    if (!shouldPresentInitialResults && !query.trimmed().isEmpty()) {
        const QString lowered = query.toLower();
        QList<Sites::Site> kept;
        for (const Sites::Site& site : sites)
            if (site.url.startsWith(query) || Sites::displayAddress(site.url).startsWith(query) ||
                site.label.toLower().contains(lowered))
                kept.append(site);
        sites = kept;
    }
    results_->flatData = sites;
    results_->applySnapshot();
}

void BrowserSearchController::commit(const QString& text)
{
    text_ = text;
    bar_->setLabelText(text);
    bar_->field()->setText(text);
    commit();
}

void BrowserSearchController::commit()
{
    const QString typed = bar_->field()->text();
    bar_->field()->clearFocus();
    setActive(false);
    if (!typed.trimmed().isEmpty() && go)
        go(typed);
    bar_->setLabelText(text_);
}

} // namespace nimo

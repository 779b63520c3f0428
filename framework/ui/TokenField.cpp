#include "framework/ui/TokenField.h"

#include "framework/text/StringHelpers.h"
#include "framework/ui/Font.h"
#include "platform/ui/Placement.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pantry {

namespace {
QString trimmed(const QString& text)
{
    return text.trimmed();
}

// Typed text and chosen completions are the only ways in: every editing action of the line
// is refused, taking text out or selecting it as much as putting text in.
bool isRefusedAction(const QKeyEvent* key)
{
    for (const QKeySequence::StandardKey action : {QKeySequence::Paste, QKeySequence::Copy, QKeySequence::Cut,
                                                   QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo})
        if (key->matches(action))
            return true;
    return key->key() == Qt::Key_Insert && key->modifiers() == Qt::ShiftModifier;
}

bool isMiddleClick(const QEvent* event)
{
    const QEvent::Type type = event->type();
    return (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
            type == QEvent::MouseButtonDblClick) &&
           static_cast<const QMouseEvent*>(event)->button() == Qt::MiddleButton;
}
} // namespace

TokenField::Commit TokenField::commit(const QString& text)
{
    Commit result;
    QStringList parts;
    for (const QString& part : text.split(u',')) {
        if (!trimmed(part).isEmpty())
            parts.append(part);
    }
    if (!trimmed(text).endsWith(u',') && !parts.isEmpty())
        result.remaining = parts.takeLast();
    for (const QString& part : parts)
        result.tokens.append(trimmed(part));
    return result;
}

namespace {
constexpr int kTokenMarginX = 6;
constexpr int kTokenMarginY = 3;
constexpr int kTokenSpacing = 4;
// The narrowest the typing place gets before it moves to a row of its own.
constexpr int kTokenEditMinimum = 60;
} // namespace

TokenField::TokenField(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    edit_->setFrame(false);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    edit_->setFont(Font::preferredFont(TextStyle::body));
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    edit_->setAcceptDrops(false);
    edit_->setDragEnabled(false);
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textEdited, this, &TokenField::changed);
    connect(edit_, &QLineEdit::returnPressed, this, &TokenField::enter);
}

QStringList TokenField::values() const
{
    QStringList all;
    for (const QString& value : tokens_ + QStringList{edit_->text()}) {
        const QString clean = trimmed(value);
        if (!clean.isEmpty())
            all.append(clean);
    }
    return String::sortedUnique(all);
}

void TokenField::setValues(const QStringList& values)
{
    // Each value becomes one token as it is: a category named with a comma (from a file, or
    // from another device) must come back whole, so values are never joined and split again.
    edit_->clear();
    tokens_.clear();
    for (const QString& value : values) {
        const QString clean = trimmed(value);
        if (!clean.isEmpty())
            tokens_.append(clean);
    }
    changed();
}

QString TokenField::text() const
{
    return edit_->text();
}

void TokenField::setText(const std::optional<QString>& text)
{
    if (!text)
        edit_->clear();
    else
        edit_->setText(edit_->hasFocus() ? *text : *text + u',');
    tokens_.clear();
    changed();
}

void TokenField::changed()
{
    const QString typed = edit_->text();
    std::optional<QString> remaining;
    if (!typed.isNull()) {
        const Commit committed = commit(typed);
        tokens_ += committed.tokens;
        remaining = committed.remaining;
        QStringList completions;
        if (edit_->hasFocus() && remaining && delegate)
            completions = delegate->completionsForSubstring(this, trimmed(*remaining));
        if (!completions.isEmpty())
            showCompletions(completions);
        else
            dismissCompletions();
        if (edit_->text() != remaining.value_or(QString()))
            edit_->setText(remaining.value_or(QString()));
    }
    rebuildTokens();
    if (edit_->hasFocus() && textDelegate)
        textDelegate->textFieldDidChange(edit_);
    emit valuesChanged();
}

void TokenField::enter()
{
    if (edit_->text().isEmpty() && completions_.isEmpty())
        return;
    if (!completions_.isEmpty() && menu_ && menu_->isVisible()) {
        commitCompletion(completions_.first());
        return;
    }
    edit_->setText(edit_->text() + u',');
    changed();
}

void TokenField::commitCompletion(const QString& completion)
{
    // The completion is handed over as text and committed like typed text.
    edit_->setText(completion + u',');
    changed();
}

void TokenField::rebuildTokens()
{
    qDeleteAll(chips_);
    chips_.clear();
    const QColor fill = Color::lighten(Color::tint().resolved(this), 0.15);
    const QColor ink = Color::text().resolved(this);
    for (const QString& token : tokens_) {
        auto* chip = new QPushButton(token, this);
        chip->setFlat(true);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setFont(Font::preferredFont(TextStyle::subheadline, FontWeight::medium));
        chip->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; padding: 2px 8px; }")
                .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
        chip->show();
        chips_.append(chip);
    }
    updateGeometry();
    placeContents();
}

// Tokens keep their whole width and wrap onto further rows, with the typed text after them.
TokenField::Flow TokenField::flow(int width) const
{
    Flow result;
    int rowHeight = edit_->sizeHint().height();
    for (const QPushButton* chip : chips_)
        rowHeight = std::max(rowHeight, chip->sizeHint().height());
    const int right = width - kTokenMarginX;
    int x = kTokenMarginX, y = kTokenMarginY;
    const auto take = [&](int wanted) {
        if (x > kTokenMarginX && x + wanted > right) {
            x = kTokenMarginX;
            y += rowHeight + kTokenSpacing;
        }
    };
    for (const QPushButton* chip : chips_) {
        const QSize size = chip->sizeHint();
        const int w = std::min(size.width(), std::max(right - kTokenMarginX, 0));
        take(w);
        result.chips.append(QRect(x, y + (rowHeight - size.height()) / 2, w, size.height()));
        x += w + kTokenSpacing;
    }
    take(kTokenEditMinimum);
    result.edit = QRect(x, y, std::max(right - x, 0), rowHeight);
    result.height = y + rowHeight + kTokenMarginY;
    return result;
}

void TokenField::placeContents()
{
    const Flow placed = flow(width());
    for (qsizetype i = 0; i < chips_.size(); ++i)
        chips_[i]->setGeometry(placed.chips[i]);
    edit_->setGeometry(placed.edit);
}

int TokenField::heightForWidth(int width) const
{
    return flow(width).height;
}

QSize TokenField::sizeHint() const
{
    int width = 2 * kTokenMarginX + kTokenEditMinimum;
    for (const QPushButton* chip : chips_)
        width += chip->sizeHint().width() + kTokenSpacing;
    return {width, flow(width).height};
}

void TokenField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeContents();
}

void TokenField::showCompletions(const QStringList& completions)
{
    completions_ = completions;
    if (!menu_) {
        // A window that never takes the keyboard, so typing goes on in the field.
        menu_ = new QWidget(this, Qt::ToolTip | Qt::FramelessWindowHint);
        menu_->setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QHBoxLayout(menu_);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(2);
    }
    auto* layout = static_cast<QHBoxLayout*>(menu_->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& completion : completions) {
        auto* entry = new QPushButton(completion, menu_);
        entry->setFocusPolicy(Qt::NoFocus);
        entry->setFlat(true);
        QPointer<TokenField> guard(this);
        connect(entry, &QPushButton::clicked, this, [guard, completion] {
            if (guard)
                guard->commitCompletion(completion);
        });
        layout->addWidget(entry);
        // Entries added to a menu already shown would show a turn later, after the menu took
        // its size without them and grew from the caret over the field.
        entry->show();
    }
    menu_->adjustSize();
    const int caretX = edit_->fontMetrics().horizontalAdvance(edit_->text().left(edit_->cursorPosition())) + 4;
    platform::Placement::placeNextTo(menu_, edit_, QRect(qMin(caretX, edit_->width()), 0, 1, edit_->height()),
                                     menu_->size(), platform::Placement::Side::above);
    menu_->show();
}

void TokenField::dismissCompletions()
{
    completions_.clear();
    if (menu_)
        menu_->hide();
}

bool TokenField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (isRefusedAction(key))
                return true;
            if (key->key() == Qt::Key_Backspace && edit_->text().isEmpty() && !tokens_.isEmpty()) {
                tokens_.removeLast();
                rebuildTokens();
                emit valuesChanged();
                return true;
            }
            if (key->key() == Qt::Key_Escape && menu_ && menu_->isVisible()) {
                dismissCompletions();
                return true;
            }
        } else if (isMiddleClick(event)) {
            // The middle button pastes the desktop's selection.
            return true;
        } else if (event->type() == QEvent::FocusIn) {
            if (textDelegate)
                textDelegate->textFieldDidBecomeFirstResponder(edit_);
        } else if (event->type() == QEvent::FocusOut) {
            dismissCompletions();
            if (textDelegate)
                textDelegate->textFieldDidResignFirstResponder(edit_);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TokenField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::quinaryText().resolved(this));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace pantry

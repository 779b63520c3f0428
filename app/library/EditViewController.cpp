#include "app/library/EditViewController.h"

#include "app/shell/Localized.h"
#include "framework/ui/Button.h"
#include "framework/ui/Font.h"
#include "framework/ui/Hairline.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/Placement.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace nimo {

namespace {

// A text of several lines: enough for a note without a scroll bar.
constexpr int textViewHeight = 150;
constexpr int sheetWidth = 600;
constexpr int barButtonHeight = 44;

// A gap around the field that gives way first where a small screen leaves the form less than its
// height, so that the buttons keep theirs and the card its margin under them.
void addGap(QVBoxLayout* layout, int height)
{
    layout->addSpacerItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Maximum));
}

} // namespace

EditViewController::EditViewController(const QString& value, const QString& label, QWidget* parent)
    : pantry::ViewControllerBase(parent),
      title_(new QLabel(this)),
      field_(new QLineEdit(value, this)),
      hint_(new platform::ElidedLabel(this)),
      saveButton_(pantry::BarButton::save(this))
{
    // The caption is one line: a long address ends in "…" rather than stopping mid-letter.
    hint_->setText(label);
    field_->setPlaceholderText(localized::text(QStringLiteral(".Title")));
    field_->setClearButtonEnabled(true);
    connect(field_, &QLineEdit::textChanged, this, [this] { validateSaveButton(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { saveAndClose(); });
    layOut(field_);
    QTimer::singleShot(100, field_, [field = field_] { field->setFocus(); });
}

EditViewController::EditViewController(const QString& placeholder, QWidget* parent)
    : pantry::ViewControllerBase(parent),
      title_(new QLabel(this)),
      field_(new QLineEdit(this)),
      textView_(new QPlainTextEdit(this)),
      hint_(new platform::ElidedLabel(this)),
      saveButton_(pantry::BarButton::save(this))
{
    field_->setVisible(false);
    textView_->setPlaceholderText(placeholder);
    textView_->setFixedHeight(textViewHeight);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setTabChangesFocus(true);
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] { validateSaveButton(); });
    layOut(textView_);
    QTimer::singleShot(100, textView_, [view = textView_] { view->setFocus(); });
}

void EditViewController::layOut(QWidget* field)
{
    // Narrow enough for a compact window.
    setMinimumWidth(320);
    hint_->setFont(pantry::Font::preferredFont(pantry::TextStyle::subheadline));
    hint_->setForegroundRole(QPalette::PlaceholderText);
    hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hint_->setVisible(!isTextView() && !hint_->text().isEmpty());
    field->setFont(pantry::Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::medium));
    // Qt draws lower-case letters as small capitals and keeps the capitals: the nearest it has to
    // small capitals of both cases.
    title_->setFont(pantry::Font::lowerCaseSmallCaps(pantry::Font::preferredFont(
        pantry::TextStyle::body, pantry::FontWeight::semibold, pantry::UIFontDescriptorSystemDesign::rounded)));
    saveButton_->setTitle(localized::text(QStringLiteral(".Save")));
    auto* cancelButton = pantry::BarButton::cancel(this);
    cancelButton->setTitle(localized::text(QStringLiteral(".Cancel")));
    // As tall as a bar's buttons, whatever the window leaves the form.
    saveButton_->setFixedHeight(barButtonHeight);
    cancelButton->setFixedHeight(barButtonHeight);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    layout->addWidget(title_);
    layout->addSpacing(16);
    layout->addWidget(new pantry::Hairline(this));
    addGap(layout, isTextView() ? 0 : 24);
    layout->addWidget(field);
    layout->addSpacing(isTextView() ? 0 : 8);
    layout->addWidget(hint_);
    addGap(layout, isTextView() ? 0 : 24);
    layout->addLayout(buttons);
    // A taller sheet keeps its form at the top.
    layout->addStretch();
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { saveAndClose(); });
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    validateSaveButton();
}

std::optional<QSize> EditViewController::preferredContentSize(const QWidget* over)
{
    const QLayout* form = layout();
    const int width = over ? platform::Placement::sheetWidth(over, sheetWidth) : sheetWidth;
    return QSize(width, form->hasHeightForWidth() ? form->totalHeightForWidth(width) : form->totalSizeHint().height());
}

QString EditViewController::text() const
{
    return textView_ ? textView_->toPlainText() : field_->text();
}

void EditViewController::cancel()
{
    dismiss();
    // A sheet shown over a window that is no screen of ours closes by itself.
    if (auto* sheet = qobject_cast<QDialog*>(window()))
        sheet->close();
}

bool EditViewController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange)
        title_->setText(windowTitle());
    return pantry::ViewControllerBase::event(event);
}

QString EditViewController::label() const
{
    return hint_->text();
}

QString EditViewController::value() const
{
    return field_->text();
}

void EditViewController::validateSaveButton()
{
    textDidChange();
    saveButton_->setEnabled(!text().trimmed().isEmpty() && canSave());
}

void EditViewController::saveAndClose()
{
    validateSaveButton();
    if (!saveButton_->isEnabled())
        return;
    save();
    if (saveHandler)
        saveHandler();
    cancel();
}

} // namespace nimo

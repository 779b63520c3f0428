#include "app/preferences/PrefsEntry.h"

#include "app/preferences/OptionsList.h"
#include "app/preferences/PrefsViewController.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/NavigationController.h"
#include "platform/ui/Switch.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTimeEdit>

namespace nimo {

using pantry::FontWeight;
using pantry::TextStyle;
using pantry::Font::preferredFont;
namespace Color = pantry::Color;

PrefsEntry::PrefsEntry(QString id, QString title) : id(std::move(id)), title(std::move(title))
{
}

PrefsEntry::~PrefsEntry() = default;

void PrefsEntry::configure(PrefsCell& cell)
{
    PrefsCellContent content;
    content.text = title;
    content.textFont = preferredFont(TextStyle::body, FontWeight::medium);
    content.textColor = Color::text();
    content.secondaryTextFont = content.textFont;
    content.secondaryTextColor = Color::secondaryText();
    cell.content = adjust(content);
    cell.accessory = PrefsCell::Accessory::none;
}

void PrefsEntry::didSelect(PrefsViewController&)
{
}

PrefsEntry::Button::Button(QString id, QString title, std::function<void()> handler)
    : PrefsEntry(std::move(id), std::move(title)), handler(std::move(handler))
{
}

void PrefsEntry::Button::configure(PrefsCell& cell)
{
    PrefsEntry::configure(cell);
    if (destructive)
        cell.content.textColor = Color::dynamic(Color::rgb(255, 59, 48), Color::rgb(255, 69, 58));
    if (!enabled)
        cell.content.textColor = Color::tertiaryText();
}

PrefsCellContent PrefsEntry::Button::adjust(PrefsCellContent content) const
{
    content.alignment = Qt::AlignHCenter;
    return content;
}

void PrefsEntry::Button::didSelect(PrefsViewController& controller)
{
    // The handler may replace the page's rows, this one included.
    const auto keep = shared_from_this();
    if (handler && enabled)
        handler();
    controller.collectionView()->clearSelection();
}

void PrefsEntry::RowButton::configure(PrefsCell& cell)
{
    PrefsEntry::configure(cell);
    if (!enabled)
        cell.content.textColor = Color::tertiaryText();
    cell.accessory = PrefsCell::Accessory::disclosureIndicator;
}

PrefsEntry::Toggle::Toggle(QString id, QString title, std::function<bool()> value, Handler handler)
    : PrefsEntry(std::move(id), std::move(title)), value(std::move(value)), handler(std::move(handler))
{
}

QWidget* PrefsEntry::Toggle::makeControl()
{
    auto* control = new platform::Switch;
    control->setAccessibleName(title);
    control->setOnTintColor(Color::applicationTint().resolved());
    updateControl(control);
    std::weak_ptr<PrefsEntry> weak = weak_from_this();
    QObject::connect(control, &QAbstractButton::toggled, control, [weak, control](bool on) {
        auto row = std::static_pointer_cast<Toggle>(weak.lock());
        if (row && row->handler)
            row->handler(control, on);
    });
    return control;
}

void PrefsEntry::Toggle::updateControl(QWidget* control)
{
    auto* toggle = qobject_cast<platform::Switch*>(control);
    if (!toggle)
        return;
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(value && value());
    toggle->setOnTintColor(Color::applicationTint().resolved(toggle));
}

PrefsEntry::TimePicker::TimePicker(QString id, QString title, std::function<pantry::Date::Time()> value,
                                   Handler handler)
    : PrefsEntry(std::move(id), std::move(title)), value(std::move(value)), handler(std::move(handler))
{
}

QWidget* PrefsEntry::TimePicker::makeControl()
{
    auto* control = new QTimeEdit;
    control->setAccessibleName(title);
    control->setDisplayFormat(QStringLiteral("HH:mm"));
    control->setButtonSymbols(QAbstractSpinBox::NoButtons);
    control->setAlignment(Qt::AlignCenter);
    control->setFont(preferredFont(TextStyle::body));
    updateControl(control);
    std::weak_ptr<PrefsEntry> weak = weak_from_this();
    QObject::connect(control, &QTimeEdit::timeChanged, control, [weak](QTime time) {
        auto row = std::static_pointer_cast<TimePicker>(weak.lock());
        if (row && row->handler && time.isValid())
            row->handler(pantry::Date::Time{time.hour(), time.minute()});
    });
    return control;
}

void PrefsEntry::TimePicker::updateControl(QWidget* control)
{
    auto* picker = qobject_cast<QTimeEdit*>(control);
    // A time being typed is the user's, as in a text field.
    if (!picker || picker->hasFocus())
        return;
    const QDateTime today = QDateTime::currentDateTime();
    QTime time(12, 0);
    if (value) {
        const pantry::Date::Time wanted = value();
        time = pantry::Date::with(today, wanted.hour, wanted.minute).time();
    }
    const QSignalBlocker quiet(picker);
    picker->setTime(QTime(time.hour(), time.minute()));
}

PrefsEntry::Select::Select(QString id, QString title, std::function<QString()> selected,
                           std::function<QStringList()> values, std::function<QList<QFont>()> fonts, Handler handler)
    : PrefsEntry(std::move(id), std::move(title)),
      selected(std::move(selected)),
      values(std::move(values)),
      fonts(std::move(fonts)),
      handler(std::move(handler))
{
}

void PrefsEntry::Select::configure(PrefsCell& cell)
{
    PrefsEntry::configure(cell);
    cell.accessory = PrefsCell::Accessory::disclosureIndicator;
    cell.content.secondaryText = selected ? selected() : QString();
}

void PrefsEntry::Select::didSelect(PrefsViewController& controller)
{
    auto* navigation = controller.navigationController();
    if (!navigation)
        return;
    std::weak_ptr<PrefsEntry> weak = weak_from_this();
    auto* list = new OptionsList(title, selected ? std::optional<QString>(selected()) : std::nullopt,
                                 values ? values() : QStringList(), fonts ? fonts() : QList<QFont>(),
                                 [weak](const QString& value) {
                                     auto row = std::static_pointer_cast<Select>(weak.lock());
                                     if (!row)
                                         return;
                                     if (row->cell)
                                         row->cell->update();
                                     if (row->handler)
                                         row->handler(value);
                                 });
    navigation->pushViewController(list, true);
}

void PrefsEntry::Info::configure(PrefsCell& cell)
{
    PrefsEntry::configure(cell);
    cell.content.textFont = preferredFont(TextStyle::footnote, FontWeight::regular);
    cell.content.textColor = Color::secondaryText();
    cell.content.wraps = true;
}

PrefsEntry::TextField::TextField(QString id, QString title, std::function<QString()> value, Handler handler)
    : PrefsEntry(std::move(id), std::move(title)), value(std::move(value)), handler(std::move(handler))
{
}

QWidget* PrefsEntry::TextField::makeControl()
{
    auto* control = new QLineEdit;
    control->setAccessibleName(title);
    control->setFrame(false);
    control->setFont(preferredFont(TextStyle::body));
    control->setPlaceholderText(placeholder);
    if (secure)
        control->setEchoMode(QLineEdit::Password);
    control->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    control->setPalette(palette);
    updateControl(control);
    std::weak_ptr<PrefsEntry> weak = weak_from_this();
    QObject::connect(control, &QLineEdit::textEdited, control, [weak](const QString& text) {
        auto row = std::static_pointer_cast<TextField>(weak.lock());
        if (row && row->handler)
            row->handler(text);
    });
    QObject::connect(control, &QLineEdit::returnPressed, control, [weak] {
        auto row = std::static_pointer_cast<TextField>(weak.lock());
        if (row && row->submit)
            row->submit();
    });
    return control;
}

void PrefsEntry::TextField::updateControl(QWidget* control)
{
    auto* field = qobject_cast<QLineEdit*>(control);
    if (!field || field->hasFocus())
        return;
    field->setPlaceholderText(placeholder);
    const QString text = value ? value() : QString();
    if (field->text() != text)
        field->setText(text);
}

} // namespace nimo

#pragma once

#include "app/preferences/PrefsCell.h"
#include "framework/model/DateTime.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nimo {

class PrefsViewController;

// One row of a settings page. A row keeps no setting of its own: the page that makes it
// hands it closures that read the current value and write a new one, so one kind of row
// serves every key. Rows are equal when their ids are: a row bound to a setting has the
// setting's key as id, an explanatory row the key followed by ".info".
class PrefsEntry : public std::enable_shared_from_this<PrefsEntry> {
public:
    class Button;
    class RowButton;
    class Toggle;
    class TimePicker;
    class Select;
    class Info;
    class TextField;

    PrefsEntry(QString id, QString title);
    virtual ~PrefsEntry();
    PrefsEntry(const PrefsEntry&) = delete;
    PrefsEntry& operator=(const PrefsEntry&) = delete;

    QString id;
    QString title;
    // The list that last painted the row, so that the row can have itself repainted.
    QPointer<QWidget> cell;

    virtual bool isSelectable() const { return false; }
    // Fills the cell for the row; every kind starts with this.
    virtual void configure(PrefsCell& cell);
    virtual PrefsCellContent adjust(PrefsCellContent content) const { return content; }
    // The row was tapped in the page.
    virtual void didSelect(PrefsViewController& controller);

    // The control a kind of row places at its trailing side, made anew whenever the row
    // appears in a list; it reaches the row only weakly, so it does nothing once the row is
    // gone. None for rows without a control.
    virtual QWidget* makeControl() { return nullptr; }
    // Brings the control in line with the current value.
    virtual void updateControl(QWidget* control) { Q_UNUSED(control); }
    // The control fills the row after the title rather than sitting at its trailing end.
    virtual bool controlFillsRow() const { return false; }
};

// A tappable row with a centred title.
class PrefsEntry::Button : public PrefsEntry {
public:
    Button(QString id, QString title, std::function<void()> handler);
    std::function<void()> handler;
    // Destructive buttons are drawn in red.
    bool destructive = false;
    bool enabled = true;

    bool isSelectable() const override { return enabled; }
    void configure(PrefsCell& cell) override;
    PrefsCellContent adjust(PrefsCellContent content) const override;
    void didSelect(PrefsViewController& controller) override;
};

// A button row with a disclosure chevron and its title at the leading edge.
class PrefsEntry::RowButton : public PrefsEntry::Button {
public:
    using Button::Button;
    void configure(PrefsCell& cell) override;
    PrefsCellContent adjust(PrefsCellContent content) const override { return content; }
};

// An on/off switch.
class PrefsEntry::Toggle : public PrefsEntry {
public:
    using Handler = std::function<void(QWidget* control, bool on)>;
    Toggle(QString id, QString title, std::function<bool()> value, Handler handler);
    std::function<bool()> value;
    Handler handler;

    QWidget* makeControl() override;
    void updateControl(QWidget* control) override;
};

// A time of day.
class PrefsEntry::TimePicker : public PrefsEntry {
public:
    using Handler = std::function<void(pantry::Date::Time time)>;
    TimePicker(QString id, QString title, std::function<pantry::Date::Time()> value, Handler handler);
    std::function<pantry::Date::Time()> value;
    Handler handler;

    QWidget* makeControl() override;
    void updateControl(QWidget* control) override;
};

// A choice among named values: shows the current one and opens the list of all of them.
class PrefsEntry::Select : public PrefsEntry {
public:
    using Handler = std::function<void(const QString& value)>;
    Select(QString id, QString title, std::function<QString()> selected, std::function<QStringList()> values,
           std::function<QList<QFont>()> fonts, Handler handler);
    std::function<QString()> selected;
    std::function<QStringList()> values;
    std::function<QList<QFont>()> fonts;
    Handler handler;

    bool isSelectable() const override { return true; }
    void configure(PrefsCell& cell) override;
    void didSelect(PrefsViewController& controller) override;
};

// Explanatory sentences under a group of settings.
class PrefsEntry::Info : public PrefsEntry {
public:
    using PrefsEntry::PrefsEntry;
    void configure(PrefsCell& cell) override;
};

// A line of text, such as an account's server or user name, or a password that is never
// shown. It reports the text as the user edits it.
class PrefsEntry::TextField : public PrefsEntry {
public:
    using Handler = std::function<void(const QString& text)>;
    TextField(QString id, QString title, std::function<QString()> value, Handler handler);
    std::function<QString()> value;
    Handler handler;
    // What Return in the field does, as Return does in a form: none does nothing.
    std::function<void()> submit;
    QString placeholder;
    bool secure = false;

    QWidget* makeControl() override;
    void updateControl(QWidget* control) override;
    bool controlFillsRow() const override { return true; }
};

} // namespace nimo

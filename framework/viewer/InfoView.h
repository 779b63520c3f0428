#pragma once

#include "framework/ui/Button.h"
#include "framework/ui/Controls.h"
#include "framework/ui/TokenField.h"
#include "platform/ui/Animator.h"

#include <QDateTime>
#include <QPointer>

#include <optional>

namespace pantry {

namespace Parser {
class UnitConverter;
}
class InfoView;

// A date in the medium style, with the words for yesterday, today and tomorrow, in the
// language (a locale name such as "de" or "en_US").
QString relativeDate(const QDateTime& date, const QString& lang);

class ScaleEntry;

// What the info bar tells the recipe screen. Every message is optional.
class InfoViewDelegate {
public:
    virtual ~InfoViewDelegate() = default;
    // A text field of an entry changed.
    virtual void infoDidChange(InfoView* view) { Q_UNUSED(view); }
    virtual void infoViewDidChangeScale(double scale, InfoView* view)
    {
        Q_UNUSED(scale);
        Q_UNUSED(view);
    }
    virtual void infoViewDidChangeConversion(const Parser::UnitConverter* conversion, InfoView* view)
    {
        Q_UNUSED(conversion);
        Q_UNUSED(view);
    }
    // The source menu's commands that only the recipe screen can carry out.
    virtual void infoViewOpenInBrowser(InfoView* view) { Q_UNUSED(view); }
    virtual void infoViewShare(const QUrl& url, QWidget* sender)
    {
        Q_UNUSED(url);
        Q_UNUSED(sender);
    }
};

// One fact or action of the info bar: an icon and a value while viewing, a title and a text
// field while editing. A hidden entry keeps its place and frame.
class InfoEntry : public QWidget {
    Q_OBJECT
public:
    class InfoButton : public Button {
    public:
        explicit InfoButton(QWidget* parent = nullptr);
        // How strongly the pressed highlight shows, from 0 to 1.
        double highlight() const { return highlight_; }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        void highlightTo(double target);
        double highlight_ = 0;
        QPointer<platform::Animator> highlighter_;
    };

    InfoEntry(const QString& image, const QString& title, const std::optional<QString>& sublabel, bool isButton,
              bool wantsTint, QWidget* parent = nullptr);

    InfoButton* button() const { return button_; }
    Label* label() const { return label_; }
    Label* textLabel() const { return textLabel_; }
    QWidget* textField();
    QLineEdit* lineEdit();
    QWidget* line() const { return line_; }
    QLabel* imageView() const { return imageView_; }

    const bool isButton;
    bool hidesOnEditing;
    const bool wantsTint;
    QString image;
    QString title() const { return title_; }
    void setTitle(const QString& title);
    std::optional<QString> sublabel;

    // The value; none when the field holds nothing but white space.
    virtual std::optional<QString> text();
    // Web addresses are shown by their host.
    virtual void setText(const std::optional<QString>& value);
    void updateTextLabel(const std::optional<QString>& value);
    QString shownText() const { return shownText_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool entryHidden() const { return entryHidden_; }
    void setEntryHidden(bool hidden);
    // The timer icon shows only before the first time of a run.
    bool showsIcon = true;
    double iconWidth() const;

    void applyEditingAppearance();
    void applyViewingAppearance();
    bool isEditing() const { return editing_; }
    // Where the right-aligned titles end in the editing form.
    double labelColumn = 0;
    double labelHeight() const;
    double labelTextWidth() const;
    // The entry's height in the editing form at a width.
    int formHeight(int width) const;

    QSize sizeHint() const override;
    virtual void refreshIcon();

protected:
    virtual QWidget* makeTextField();
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void placeSubviews();

    QPixmap iconPixmap_;

private:
    InfoButton* button_;
    Label* label_;
    Label* textLabel_;
    QWidget* textField_ = nullptr;
    QWidget* line_;
    QLabel* imageView_;
    QString title_;
    QString shownText_;
    bool enabled_ = false;
    bool entryHidden_ = false;
    bool editing_ = false;
};

// The categories as tokens.
class CategoriesEntry : public InfoEntry {
    Q_OBJECT
public:
    explicit CategoriesEntry(QWidget* parent = nullptr);
    TokenField* tokenField() const { return tokenField_; }
    std::optional<QString> text() override;
    void setText(const std::optional<QString>&) override { }

protected:
    QWidget* makeTextField() override;

private:
    TokenField* tokenField_;
};

// The strip of a recipe's facts and actions.
class InfoView : public QWidget, public TokenFieldDelegate, public TextFieldDelegate {
    Q_OBJECT
public:
    struct Values {
        QString lang = QStringLiteral("en");
        bool viewer = false;
        std::optional<QStringList> categories;
        std::optional<QString> servings, prepTime, cookTime, totalTime, link;
        bool cook = false;
        bool scale = false;
        double scaleFactor = 1;
        const Parser::UnitConverter* conversion = nullptr;
        bool groceries = false;
        bool isML = false;
        std::optional<QDateTime> date;
    };

    explicit InfoView(QWidget* parent = nullptr);

    QStringList availableCategories;
    InfoViewDelegate* delegate = nullptr;
    QString lang;

    CategoriesEntry* categories;
    InfoEntry* servings;
    InfoEntry* prepTime;
    InfoEntry* cookTime;
    InfoEntry* totalTime;
    InfoEntry* link;
    InfoEntry* cook;
    ScaleEntry* scale;
    InfoEntry* groceries;
    InfoEntry* calendar;
    InfoEntry* ml;

    QList<QList<InfoEntry*>> entryGroups() const;
    QList<InfoEntry*> entries() const;

    void set(const Values& values);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    double horizontalInset() const { return horizontalInset_; }
    void setHorizontalInset(double inset);
    void updateCalendar(const std::optional<QDateTime>& date, bool relayout);
    void layoutForEditing();
    void layoutForViewing();
    void layoutEntries();
    void updateTimeIcons();
    void updateLabelConstraints();

    // The height the bar needs at a width: 0 when nothing shows.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

    QStringList completionsForSubstring(TokenField* field, const QString& substring) override;
    void textFieldDidChange(QLineEdit* field) override;
    void textFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void textFieldDidResignFirstResponder(QLineEdit* field) override;

    // The source menu's commands.
    void openInDefaultBrowser();
    void shareLink();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        QRect frame;
        bool hidden = true;
        bool lineHidden = true;
    };
    QList<Placement> place(int width) const;
    QMenu* sourceMenu();
    bool editing_ = false;
    double horizontalInset_ = 0;
};

} // namespace pantry

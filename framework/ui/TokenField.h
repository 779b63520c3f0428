#pragma once

#include "framework/ui/Controls.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QPushButton;

namespace pantry {

class TokenField;

// Supplies completions for the entry being typed.
class TokenFieldDelegate {
public:
    virtual ~TokenFieldDelegate() = default;
    virtual QStringList completionsForSubstring(TokenField* field, const QString& substring) = 0;
};

// The field in which a recipe's categories are edited: committed entries show as tokens, the
// entry being typed stays text; a comma or Return commits it. While typing, completions
// from the delegate are offered above the field; choosing one commits it. Every editing action
// (paste, copy, cut, select all, undo) is refused.
class TokenField : public QWidget {
    Q_OBJECT
public:
    struct Commit {
        QStringList tokens;
        std::optional<QString> remaining;
        bool operator==(const Commit&) const = default;
    };
    // Splits typed text at commas: every part but the last is committed, and the last too when
    // the text ends with a comma; blank parts never become tokens.
    static Commit commit(const QString& text);

    explicit TokenField(QWidget* parent = nullptr);

    TokenFieldDelegate* delegate = nullptr;
    TextFieldDelegate* textDelegate = nullptr;

    QStringList tokens() const { return tokens_; }
    // Tokens and typed text, trimmed, blanks dropped, unique ignoring case, sorted.
    QStringList values() const;
    // Replaces the tokens, one for each value that is not blank, whatever it holds (commas
    // too), and clears the typed text.
    void setValues(const QStringList& values);
    // The typed text; assigning commits it unless the field is being edited.
    QString text() const;
    void setText(const std::optional<QString>& text);

    QLineEdit* lineEdit() const { return edit_; }
    QStringList shownCompletions() const { return completions_; }
    void commitCompletion(const QString& completion);
    QWidget* completionMenu() const { return menu_; }
    // The shown tokens, in order.
    const QList<QPushButton*>& tokenButtons() const { return chips_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void valuesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Flow {
        QList<QRect> chips;
        QRect edit;
        int height = 0;
    };
    Flow flow(int width) const;
    void placeContents();
    void changed();
    void enter();
    void rebuildTokens();
    void showCompletions(const QStringList& completions);
    void dismissCompletions();

    QStringList tokens_;
    QList<QPushButton*> chips_;
    QLineEdit* edit_;
    QStringList completions_;
    QPointer<QWidget> menu_;
};

} // namespace pantry

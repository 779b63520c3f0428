#pragma once

#include "framework/ui/Controls.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QHBoxLayout;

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
// from the delegate are offered above the field; choosing one commits it. Pasting is refused.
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
    void setValues(const QStringList& values);
    // The typed text; assigning commits it unless the field is being edited.
    QString text() const;
    void setText(const std::optional<QString>& text);

    QLineEdit* lineEdit() const { return edit_; }
    QStringList shownCompletions() const { return completions_; }
    void commitCompletion(const QString& completion);
    QWidget* completionMenu() const { return menu_; }

signals:
    void valuesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    void enter();
    void rebuildTokens();
    void showCompletions(const QStringList& completions);
    void dismissCompletions();

    QStringList tokens_;
    QHBoxLayout* row_;
    QWidget* chips_;
    QLineEdit* edit_;
    QStringList completions_;
    QPointer<QWidget> menu_;
};

} // namespace pantry

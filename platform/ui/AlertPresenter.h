#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace platform {

// One question or notice with its buttons, in the order they are added.
struct AlertSpec {
    enum class Role { normal, cancel, destructive };
    struct Button {
        QString title;
        Role role = Role::normal;
    };
    QString title;
    QString message;
    QList<Button> buttons;
    // The button Return presses; with none (-1), or a destructive one, Return presses the
    // cancel button.
    int preferred = -1;
    // A symbol name drawn beside the texts; none when empty.
    QString symbol = {};
    // True once the question no longer stands (what it asked about settled by itself): the
    // alert then closes and answers `withdrawn`. Looked at a few times a second while it is up.
    std::function<bool()> isWithdrawn = {};
    static constexpr int withdrawn = -2;

    // The cancel-role button, or -1.
    int cancelIndex() const;
};

// Shows alerts over a window: the title in bold and the message below it inside the alert, so
// that nothing is said only in a window's title bar, which still reads whole: an alert is at
// least as wide as that bar needs for the program's name between the desktop's buttons. The
// answer is the index of the button chosen; an alert that cannot be shown (no window to show
// it over) and one closed without a button answer the cancel button's index (-1 when there is
// none), so a caller is always called back.
class AlertPresenter {
public:
    using Answer = std::function<void(int buttonIndex)>;

    virtual ~AlertPresenter() = default;
    virtual void present(const AlertSpec& alert, QWidget* over, Answer answer);

    // The dialog that shows the alert, not yet shown; each button answers its index.
    static QMessageBox* dialog(const AlertSpec& alert, QWidget* parent);

    static AlertPresenter& shared();
    // Tests answer alerts without showing them.
    static void replaceShared(std::unique_ptr<AlertPresenter> presenter);
};

} // namespace platform

#include "platform/ui/AlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace platform {

int AlertSpec::cancelIndex() const
{
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i].role == Role::cancel)
            return i;
    }
    return -1;
}

namespace {
std::unique_ptr<AlertPresenter>& sharedPresenter()
{
    static std::unique_ptr<AlertPresenter> presenter = std::make_unique<AlertPresenter>();
    return presenter;
}

QMessageBox::ButtonRole qtRole(AlertSpec::Role role)
{
    switch (role) {
    case AlertSpec::Role::cancel:
        return QMessageBox::RejectRole;
    case AlertSpec::Role::destructive:
        return QMessageBox::DestructiveRole;
    case AlertSpec::Role::normal:
        break;
    }
    return QMessageBox::AcceptRole;
}
} // namespace

AlertPresenter& AlertPresenter::shared()
{
    return *sharedPresenter();
}

void AlertPresenter::replaceShared(std::unique_ptr<AlertPresenter> presenter)
{
    sharedPresenter() = presenter ? std::move(presenter) : std::make_unique<AlertPresenter>();
}

void AlertPresenter::present(const AlertSpec& alert, QWidget* over, Answer answer)
{
    const int cancel = alert.cancelIndex();
    if (!over || !over->window()) {
        if (answer)
            answer(cancel);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, alert.title, alert.message, QMessageBox::NoButton, over->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QList<QPushButton*> buttons;
    for (const AlertSpec::Button& each : alert.buttons) {
        QPushButton* button = box->addButton(each.title, qtRole(each.role));
        buttons.append(button);
    }
    if (alert.preferred >= 0 && alert.preferred < buttons.size())
        box->setDefaultButton(buttons[alert.preferred]);
    if (cancel >= 0)
        box->setEscapeButton(buttons[cancel]);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, answer, answered](QAbstractButton* clicked) {
        if (*answered)
            return;
        *answered = true;
        if (answer)
            answer(int(buttons.indexOf(static_cast<QPushButton*>(clicked))));
    });
    QObject::connect(box, &QObject::destroyed, [answer, answered, cancel] {
        if (!*answered && answer)
            answer(cancel);
    });
    box->open();
}

} // namespace platform

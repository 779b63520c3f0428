#include "platform/ui/AlertPresenter.h"

#include "platform/ui/Placement.h"
#include "platform/ui/Symbols.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStyle>
#include <QTimer>
#include <QLabel>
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

// Which of the alert's buttons a push button is; the dialog orders them by role.
constexpr char buttonIndex[] = "alertButtonIndex";

// The button Return and Enter press: the preferred one, or with none the cancel button. A
// destructive button is never pressed by a Return meant for something else.
int returnButton(const AlertSpec& alert)
{
    const bool preferred = alert.preferred >= 0 && alert.preferred < alert.buttons.size() &&
                           alert.buttons[alert.preferred].role != AlertSpec::Role::destructive;
    return preferred ? alert.preferred : alert.cancelIndex();
}

// The side of an alert's symbol, in points.
constexpr int symbolSide = 48;

// The title leads in bold and the message follows; an alert with only one of them shows it
// plainly. The window's own title only names the program.
void fillTexts(QMessageBox* box, const AlertSpec& alert)
{
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setTextFormat(Qt::PlainText);
    const bool both = !alert.title.isEmpty() && !alert.message.isEmpty();
    box->setText(alert.title.isEmpty() ? alert.message : alert.title);
    if (both) {
        box->setInformativeText(alert.message);
        // Messages quote recipe titles and page texts: never read as mark-up.
        if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            message->setTextFormat(Qt::PlainText);
    }
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); title && both) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    if (!alert.symbol.isEmpty())
        box->setIconPixmap(Symbols::pixmap(alert.symbol, symbolSide, box->palette().windowText().color(),
                                           box->devicePixelRatioF()));
}

// Desktops draw window titles at 14 pixels or more, whatever the program's own font.
constexpr int titleBarFontPixels = 14;
// The buttons a title bar may carry on one side of the title (close, maximize, minimize).
constexpr int titleBarButtons = 3;

// An alert's window is only as wide as its texts, yet its title bar shows the program's name
// centred between the desktop's buttons: a short alert would cut that name ("Nim"). The alert
// is made at least as wide as the title with room for a row of buttons on either side.
class AlertBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    // The width the title bar needs for the window's title.
    int titleBarWidth() const
    {
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        if (QFontInfo(font).pixelSize() < titleBarFontPixels)
            font.setPixelSize(titleBarFontPixels);
        const QFontMetrics metrics(font);
        const int bar = qMax(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), 2 * metrics.height());
        return metrics.horizontalAdvance(windowTitle()) + 2 * titleBarButtons * bar;
    }

protected:
    // The message box fixes its own size as it is shown, and again on changes of style, font
    // or screen, some of which a desktop sends after it has mapped the window.
    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::LayoutRequest:
        case QEvent::ScreenChangeInternal:
            if (const int needed = titleBarWidth(); width() < needed || maximumWidth() < needed)
                setFixedWidth(qMax(width(), needed));
            // Over its window, whatever the desktop would make of it: some put a dialog they
            // are left to place at the screen's corner.
            if (event->type() == QEvent::Show && parentWidget() && parentWidget()->isVisible())
                Placement::placeOver(this, parentWidget(), size());
            break;
        default:
            break;
        }
        return handled;
    }
};
} // namespace

AlertPresenter& AlertPresenter::shared()
{
    return *sharedPresenter();
}

void AlertPresenter::replaceShared(std::unique_ptr<AlertPresenter> presenter)
{
    sharedPresenter() = presenter ? std::move(presenter) : std::make_unique<AlertPresenter>();
}

QMessageBox* AlertPresenter::dialog(const AlertSpec& alert, QWidget* parent)
{
    auto* box = new AlertBox(parent);
    fillTexts(box, alert);
    const int returns = returnButton(alert);
    for (int i = 0; i < alert.buttons.size(); ++i) {
        QPushButton* button = box->addButton(alert.buttons[i].title, qtRole(alert.buttons[i].role));
        button->setProperty(buttonIndex, i);
        // A dialog's button that takes the focus also takes Return; a destructive one is
        // pressed only by a click or by Space once the user moved to it.
        if (alert.buttons[i].role == AlertSpec::Role::destructive)
            button->setAutoDefault(false);
        if (i == returns)
            box->setDefaultButton(button);
        if (i == alert.cancelIndex())
            box->setEscapeButton(button);
    }
    return box;
}

void AlertPresenter::present(const AlertSpec& alert, QWidget* over, Answer answer)
{
    const int cancel = alert.cancelIndex();
    if (!over || !over->window()) {
        if (answer)
            answer(cancel);
        return;
    }
    QMessageBox* box = dialog(alert, over->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [answer, answered](QAbstractButton* clicked) {
        if (*answered)
            return;
        *answered = true;
        if (answer)
            answer(clicked->property(buttonIndex).toInt());
    });
    QObject::connect(box, &QObject::destroyed, [answer, answered, cancel] {
        if (!*answered && answer)
            answer(cancel);
    });
    if (alert.isWithdrawn) {
        auto* look = new QTimer(box);
        look->setInterval(100);
        QObject::connect(look, &QTimer::timeout, box, [box, answer, answered, isWithdrawn = alert.isWithdrawn] {
            if (*answered || !isWithdrawn())
                return;
            *answered = true;
            box->close();
            if (answer)
                answer(AlertSpec::withdrawn);
        });
        look->start();
    }
    // Window-modal through the dialog's own opening: a message box told so itself turns into a
    // sheet, which some desktops (Wayland) show as a bare box without a title bar.
    box->open();
}

} // namespace platform

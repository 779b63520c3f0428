#include "platform/ui/AlertPresenter.h"

#include "platform/ui/Mirror.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Symbols.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStyle>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QTextBoundaryFinder>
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

// The widest word an alert shows whole, in pixels; a longer one breaks anywhere, as one long
// word would otherwise make the alert wider than the screen, its buttons beyond the edge.
constexpr int widestWord = 400;

// The text with every word wider than the alert has room for made to break between any two of
// its characters (an invisible space between them); other words stay as they are.
QString breakable(const QString& text, const QFontMetrics& metrics)
{
    QString broken;
    broken.reserve(text.size());
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    QStringList word;
    const auto endWord = [&] {
        const QString whole = word.join(QString());
        broken += metrics.horizontalAdvance(whole) > widestWord ? word.join(QChar(0x200B)) : whole;
        word.clear();
    };
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
        const QString character = text.mid(start, end - start);
        start = end;
        if (!character.front().isSpace()) {
            word << character;
            continue;
        }
        endWord();
        broken += character;
    }
    endWord();
    return broken;
}

// The title leads in bold and the message follows; an alert with only one of them shows it
// plainly. The window's own title only names the program.
void fillTexts(QMessageBox* box, const AlertSpec& alert)
{
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setTextFormat(Qt::PlainText);
    const bool both = !alert.title.isEmpty() && !alert.message.isEmpty();
    // Measured bold, as the title is drawn.
    QFont bold = box->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    box->setText(breakable(alert.title.isEmpty() ? alert.message : alert.title, metrics));
    if (both) {
        box->setInformativeText(breakable(alert.message, metrics));
        // Messages quote recipe titles and page texts: never read as mark-up.
        if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            message->setTextFormat(Qt::PlainText);
            alignLeading(message);
        }
    }
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        alignLeading(title);
        if (both) {
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
        }
    }
    if (!alert.symbol.isEmpty())
        box->setIconPixmap(Symbols::pixmap(alert.symbol, symbolSide, box->palette().windowText().color(),
                                           box->devicePixelRatioF()));
}

// Desktops draw window titles at 14 pixels or more, whatever the program's own font.
constexpr int titleBarFontPixels = 14;
// The buttons a title bar may carry on one side of the title (close, maximize, minimize).
constexpr int titleBarButtons = 3;

// The alerts on show, the one shown last at the end.
QList<QPointer<QWidget>>& alertsShown()
{
    static QList<QPointer<QWidget>> shown;
    return shown;
}

// Gives the keyboard back to the alert shown last that still shows: the desktop gives it to the
// window under an alert that closes, which an alert still up over that window keeps from
// taking any key.
void activateLatestAlert()
{
    for (auto alert = alertsShown().crbegin(); alert != alertsShown().crend(); ++alert)
        if (*alert && (*alert)->isVisible()) {
            (*alert)->raise();
            (*alert)->activateWindow();
            return;
        }
}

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

    // Grows the alert to what its title bar and its texts need: the message box measures its
    // texts once as it shows, and a font that changes after (as the desktop's fonts come in on
    // the first alert of a run) would leave them cut.
    void fit()
    {
        const QLayout* texts = layout();
        const int width = qMin(qMax(qMax(this->width(), titleBarWidth()), texts ? texts->totalMinimumSize().width() : 0),
                               screenWidth());
        const int height =
            qMax(this->height(), texts ? (texts->hasHeightForWidth() ? texts->totalHeightForWidth(width)
                                                                     : texts->totalMinimumSize().height())
                                       : 0);
        if (width == this->width() && height == this->height() && maximumWidth() >= width)
            return;
        setFixedSize(width, height);
    }

private:
    // The width of the screen the alert is on, which it never grows beyond.
    int screenWidth() const
    {
        const QScreen* shown = parentWidget() ? parentWidget()->screen() : screen();
        return shown ? shown->availableGeometry().width() : QWIDGETSIZE_MAX;
    }

protected:
    // The message box fixes its own size as it is shown, and again on changes of style, font
    // or screen, some of which a desktop sends after it has mapped the window.
    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        switch (event->type()) {
        case QEvent::Show:
            alertsShown().removeAll(nullptr);
            alertsShown().append(this);
            break;
        case QEvent::Hide:
            alertsShown().removeAll(this);
            // Once the desktop has handed the keyboard on.
            QTimer::singleShot(0, qApp, activateLatestAlert);
            break;
        default:
            break;
        }
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::LayoutRequest:
        case QEvent::ScreenChangeInternal:
            fit();
            // Over its window, whatever the desktop would make of it: some put a dialog they
            // are left to place at the screen's corner. A size that changes while it shows
            // keeps it centred there.
            if ((event->type() == QEvent::Show || (event->type() == QEvent::Resize && isVisible())) && parentWidget() &&
                parentWidget()->isVisible())
                Placement::placeOver(this, parentWidget(), size());
            break;
        default:
            break;
        }
        return handled;
    }
};

// The widget's window, or the first shown one under it, alerts passed over; none when none shows.
QWidget* shownWindowFrom(QWidget* widget)
{
    for (QWidget* window = widget ? widget->window() : nullptr; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        if (window->isVisible() && !dynamic_cast<AlertBox*>(window))
            return window;
    return nullptr;
}

// The window an alert over the widget goes over: the widget's own, or where that is no longer
// shown (a sheet that closed as its save failed) the shown window under it, else the one with
// the keyboard. An alert over a hidden window would open wherever the desktop puts a window
// without a place, its title bar off the screen. An alert is no window of its own for another:
// one told while another shows (two timers running out a few seconds apart, the first alert in
// front) goes over the first one's window, not over the first alert, which the desktop may
// still be placing and which would take it along as it closes.
QWidget* shownWindow(QWidget* over)
{
    if (QWidget* window = shownWindowFrom(over))
        return window;
    if (QWidget* active = shownWindowFrom(QApplication::activeWindow()))
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Window)
            return window;
    return over->window();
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
    QMessageBox* box = dialog(alert, shownWindow(over));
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
    // Window-modal through the dialog's own opening: a message box told so itself turns into a
    // sheet, which some desktops (Wayland) show as a bare box without a title bar.
    box->open();
}

} // namespace platform

#include "app/cooking/TimerViewController.h"

#include "app/cooking/TimerManager.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Controls.h"
#include "framework/ui/Font.h"
#include "framework/ui/Localized.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace nimo {

namespace {

QFont timerSheetFont(pantry::TextStyle style, pantry::FontWeight weight)
{
    return pantry::Font::preferredFont(style, weight, pantry::UIFontDescriptorSystemDesign::rounded);
}

} // namespace

TimerViewController::TimerViewController(qint64 seconds, const QString& recipeTitle, QWidget* failurePresenter)
    : sheet_(seconds, recipeTitle), failurePresenter_(failurePresenter)
{
    setAdjustsSafeAreaInsetForKeyboard(false);
}

TimerViewController::~TimerViewController() = default;

int TimerViewController::buttonHeight()
{
    return 3 * pantry::Font::preferredFont(pantry::TextStyle::title3).pixelSize();
}

void TimerViewController::viewDidLoad()
{
    ViewControllerBase::viewDidLoad();
    using pantry::FontWeight;
    using pantry::TextStyle;
    const QFont wheelFont = timerSheetFont(TextStyle::title1, FontWeight::semibold);
    const QFont unitFont = timerSheetFont(TextStyle::title3, FontWeight::semibold);
    const int rowHeight = buttonHeight();

    // The start button spans the whole width; the rest keeps inside the margins.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 52, 0, 0);
    outer->setSpacing(0);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(0);
    outer->addLayout(layout);

    auto* wheels = new QGridLayout;
    const int rows[] = {TimerSheet::hourRows, TimerSheet::minuteRows, TimerSheet::secondRows};
    const char* units[] = {"h", "m", "s"};
    const TimerSheet::Wheels preset = sheet_.selected();
    const int values[] = {preset.hours, preset.minutes, preset.seconds};
    for (int component = 0; component < 3; ++component) {
        auto* wheel = new QSpinBox(this);
        wheel->setRange(0, rows[component] - 1);
        wheel->setWrapping(true);
        wheel->setValue(values[component]);
        wheel->setFont(wheelFont);
        wheel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        wheel->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        wheel->setMinimumHeight(qRound(QFontMetricsF(wheelFont).height() * 1.5));
        connect(wheel, &QSpinBox::valueChanged, this, [this] { wheelsChanged(); });
        wheels_[component] = wheel;
        auto* unit = new pantry::Label(this);
        unit->setText(QString::fromLatin1(units[component]));
        unit->setFont(unitFont);
        pantry::setPaletteColor(unit, QPalette::WindowText, pantry::Color::tertiaryText());
        unit->setAttribute(Qt::WA_TransparentForMouseEvents);
        wheels->addWidget(wheel, 0, component * 2);
        wheels->addWidget(unit, 0, component * 2 + 1);
    }
    layout->addLayout(wheels);
    layout->addSpacing(1);

    textField_ = new QLineEdit(this);
    textField_->setText(sheet_.placeholder());
    textField_->setPlaceholderText(sheet_.placeholder());
    textField_->setFont(unitFont);
    textField_->setAlignment(Qt::AlignCenter);
    textField_->setClearButtonEnabled(true);
    textField_->setFrame(false);
    textField_->setFixedHeight(rowHeight);
    // A field scrolls its text to where the cursor is, which setting the text puts at its end: a
    // title a little wider than the field would lose its first letters.
    textField_->setCursorPosition(0);
    layout->addWidget(textField_);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    pantry::setPaletteColor(line, QPalette::Window, pantry::Color::quinaryText());
    layout->addWidget(line);

    okButton_ = new pantry::Button(this);
    okButton_->setObjectName(QStringLiteral("timerStart"));
    okButton_->setText(QStringLiteral(" ") + pantry::localized::text(QStringLiteral("timer.Start")));
    okButton_->setImageName(QStringLiteral("timer"));
    okButton_->setFont(timerSheetFont(TextStyle::title3, FontWeight::bold));
    okButton_->setTitleColor(pantry::Button::State::normal, pantry::Color::applicationTint());
    okButton_->setPreferredSymbolConfiguration(pantry::SymbolConfigurations::with(
        TextStyle::title3, FontWeight::bold, pantry::SymbolConfiguration::Scale::medium));
    okButton_->setFixedHeight(rowHeight);
    connect(okButton_, &QAbstractButton::clicked, this, [this] { start(); });
    outer->addWidget(okButton_);

    closeButton_ = pantry::FullScreenButton::closeButton(this);
    closeButton_->resize(closeButton_->sizeHint());
    closeButton_->show();
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { dismissSheet(); });
    wheelsChanged();
}

QSize TimerViewController::sizeHint() const
{
    const QScreen* screen = this->screen();
    const int width = std::min(screen ? screen->size().width() - 40 : 320, 320);
    return {width, layout() ? layout()->sizeHint().height() : 320};
}

void TimerViewController::wheelsChanged()
{
    if (!wheels_[0])
        return;
    sheet_.select({wheels_[0]->value(), wheels_[1]->value(), wheels_[2]->value()});
    okButton_->setEnabled(sheet_.isStartEnabled());
}

void TimerViewController::resizeEvent(QResizeEvent* event)
{
    ViewControllerBase::resizeEvent(event);
    if (closeButton_) {
        closeButton_->move(width() - 8 - closeButton_->width(), 8);
        closeButton_->raise();
    }
}

void TimerViewController::dismissSheet()
{
    if (window() != this)
        window()->close();
    else
        close();
}

void TimerViewController::start()
{
    if (!sheet_.isStartEnabled())
        return;
    okButton_->setEnabled(false);
    QPointer<TimerViewController> sheet(this);
    QPointer<QWidget> presenter = failurePresenter_;
    sheet_.start(
        textField_->text(), TimerManager::shared(),
        [sheet] {
            if (sheet)
                sheet->dismissSheet();
        },
        [presenter](const platform::Error& error) {
            // No timer runs: a cook who trusts it would burn the dinner. Refused, it was for want
            // of a notification service on the session bus, which the cook can install.
            const QString message = error.code == TimerManager::notAuthorized
                                        ? pantry::localized::text(QStringLiteral("timer.NoNotificationService"))
                                        : error.message;
            pantry::Alert::inform(presenter.data(), pantry::localized::text(QStringLiteral("timer.NotStarted")),
                                  message, pantry::localized::OK());
        });
}

} // namespace nimo

#include "app/browser/PreferredBrowserView.h"

#include "app/shell/Localized.h"
#include "framework/model/Settings.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nimo {

namespace {

// The engine button's padding beside its texts; above and below them it is 4 less.
constexpr int inset = 12;
constexpr int cornerRadius = 10;
constexpr double chevronOpacity = 0.3;

QColor tint(const QWidget* widget, double alpha = 1)
{
    QColor color = pantry::Color::applicationTint().resolve(platform::AppearanceState::shared().traits(widget));
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// An engine's button: its title over its host and a chevron, in the tint, on a faint tint that
// darkens while pressed. Its texts set its size, so that both lines show whole.
class EngineButton : public QPushButton {
public:
    EngineButton(const pantry::Settings::SearchEngine& engine, QWidget* parent) : QPushButton(parent)
    {
        setObjectName(engine.title);
        setAccessibleName(engine.title);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(inset, inset - 4, inset, inset - 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(label(engine.title, pantry::Font::preferredFont(pantry::TextStyle::body,
                                                                           pantry::FontWeight::semibold)));
        texts->addWidget(label(engine.url, pantry::Font::preferredFont(pantry::TextStyle::footnote)));
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(this);
        const int side = QFontMetrics(pantry::Font::preferredFont(pantry::TextStyle::footnote)).height();
        const QColor faint = tint(this, chevronOpacity);
        const QString points =
            layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
        chevron->setPixmap(platform::Symbols::pixmap(points, side, faint, devicePixelRatioF()));
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(shape, tint(this, isDown() ? 0.2 : 0.1));
        if (hasFocus()) {
            painter.setPen(QPen(tint(this), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
        }
    }

private:
    QLabel* label(const QString& text, const QFont& font)
    {
        auto* shown = new QLabel(text, this);
        shown->setFont(font);
        shown->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would draw in the button's text colour, whatever its own
        // window text says.
        shown->setForegroundRole(QPalette::WindowText);
        pantry::setPaletteColor(shown, QPalette::WindowText, pantry::Color::applicationTint());
        return shown;
    }
};

} // namespace

PreferredBrowserView::PreferredBrowserView(std::function<void()> handler_, QWidget* parent)
    : QWidget(parent), handler(std::move(handler_))
{
    setObjectName(QStringLiteral("PreferredBrowserView"));
    setAutoFillBackground(true);
    pantry::setPaletteColor(this, QPalette::Window, pantry::Color::background());
    // A browser lower than the column (a small screen's window) scrolls it rather than
    // squeeze its buttons.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* area = new QWidget(scroller);
    area->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setWidget(area);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(scroller);
    auto* column = new QWidget(area);
    column->setMaximumWidth(320);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* heading = new QLabel(localized::text(QStringLiteral("prefs.browser.SearchEngineChoose")) + u':', column);
    heading->setWordWrap(true);
    heading->setFont(pantry::Font::preferredFont(pantry::TextStyle::title3, pantry::FontWeight::bold));
    heading->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(heading);
    layout->addSpacing(12);
    for (const auto& engine : pantry::Settings::availableSearchEngines()) {
        auto* button = new EngineButton(engine, column);
        const QString title = engine.title;
        connect(button, &QPushButton::clicked, this, [this, title] {
            pantry::Settings::shared().setSearchEngine(title);
            if (handler)
                handler();
        });
        layout->addWidget(button);
    }
    // The column takes its whole width where there is room, centred; left to its own width it
    // would be as narrow as its buttons, and the heading's lines would crowd them.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* across = new QHBoxLayout;
    across->addStretch(1);
    across->addWidget(column, 1000);
    across->addStretch(1);
    auto* outer = new QVBoxLayout(area);
    outer->addStretch(1);
    outer->addLayout(across);
    outer->addStretch(1);
}

} // namespace nimo

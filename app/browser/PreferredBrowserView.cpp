#include "app/browser/PreferredBrowserView.h"

#include "app/shell/Localized.h"
#include "framework/model/Settings.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimo {

PreferredBrowserView::PreferredBrowserView(std::function<void()> handler_, QWidget* parent)
    : QWidget(parent), handler(std::move(handler_))
{
    setObjectName(QStringLiteral("PreferredBrowserView"));
    setAutoFillBackground(true);
    auto* column = new QWidget(this);
    column->setMaximumWidth(320);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* heading = new QLabel(localized::text(QStringLiteral("prefs.browser.SearchEngineChoose")) + u':', column);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addSpacing(12);
    for (const auto& engine : pantry::Settings::availableSearchEngines()) {
        auto* button = new QPushButton(engine.title + u'\n' + engine.url, column);
        button->setObjectName(engine.title);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border-radius: 10px;"
                                             " background: rgba(224, 96, 80, 26); color: rgb(224, 96, 80); }"
                                             "QPushButton:pressed { background: rgba(224, 96, 80, 51); }"));
        const QString title = engine.title;
        connect(button, &QPushButton::clicked, this, [this, title] {
            pantry::Settings::shared().setSearchEngine(title);
            if (handler)
                handler();
        });
        layout->addWidget(button);
    }
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

} // namespace nimo

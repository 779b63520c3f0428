#pragma once

#include "tests/support/RecordingDevice.h"

#include <QAction>
#include <QMenu>
#include <QPaintEngine>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

namespace nimo::test {

// Every text a widget shows, read the way the user reads it: each run of text its painting
// draws (labels, buttons, cells painted by delegates, text documents, placeholders), plus the
// texts that appear without painting (menu entries, tooltips, the window title). Painting into
// a device of our own sees what was drawn, whatever widget or delegate drew it.
class ShownTexts {
public:
    static QStringList of(QWidget* window)
    {
        Recorder recorder(window->size());
        window->render(&recorder);
        QStringList texts = recorder.engine().texts;
        texts << window->windowTitle();
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window))
                continue;
            texts << widget->toolTip();
            for (QAction* action : widget->actions())
                addAction(action, texts);
        }
        texts.removeAll(QString());
        return texts;
    }

private:
    static void addAction(QAction* action, QStringList& texts)
    {
        if (!action->isVisible())
            return;
        texts << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) << action->toolTip();
        if (QMenu* menu = action->menu()) {
            texts << menu->title().remove(QLatin1Char('&'));
            for (QAction* entry : menu->actions())
                addAction(entry, texts);
        }
    }

    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) { }
        QStringList texts;

        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override { }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }
    };

    using Recorder = RecordingDevice<Engine>;
};

} // namespace nimo::test

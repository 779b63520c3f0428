#include "screens/Gallery.h"

#include <QApplication>
#include <QWidget>

namespace nimo::screens {

namespace {
QList<Entry>& registry()
{
    static QList<Entry> list;
    return list;
}
} // namespace

const QList<Entry>& entries()
{
    return registry();
}

Registration::Registration(const QString& name, std::function<QWidget*(QSize)> make, int height)
{
    registry().append({name, std::move(make), height});
}

std::unique_ptr<QWidget> show(const Entry& entry, QSize size)
{
    if (entry.height > 0)
        size.setHeight(entry.height);
    auto window = std::make_unique<QWidget>();
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->resize(size);
    window->setAutoFillBackground(true);
    QWidget* content = entry.make(size);
    content->setParent(window.get());
    content->setGeometry(window->rect());
    window->show();
    // Screens finish their layout in queued steps; the content takes the window's size again
    // once they have run.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    content->setGeometry(window->rect());
    QApplication::processEvents();
    return window;
}

} // namespace nimo::screens

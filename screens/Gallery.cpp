#include "screens/Gallery.h"

#include "framework/ui/Appearance.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Traits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

namespace nimo::screens {

namespace {

// A screen that is not ready by then is drawn as it is.
constexpr qint64 readyLimitMs = 20000;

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

Registration::Registration(const QString& name, std::function<QWidget*(QSize)> make, int height,
                           std::function<bool(QWidget*)> ready)
{
    registry().append({name, std::move(make), height, std::move(ready)});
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
    if (entry.ready) {
        QElapsedTimer waited;
        waited.start();
        while (!entry.ready(content) && waited.elapsed() < readyLimitMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    }
    content->setGeometry(window->rect());
    QApplication::processEvents();
    return window;
}

QList<Variant> variants()
{
    QList<Variant> all;
    const struct {
        const char* name;
        QSize size;
        bool compact;
    } widths[] = {{"regular", QSize(1024, 700), false}, {"compact", QSize(390, 760), true}};
    for (const auto& width : widths) {
        for (const bool dark : {false, true})
            all.append({QStringLiteral("%1-%2").arg(QLatin1String(width.name), dark ? "dark" : "light"), width.size,
                        width.compact, dark});
    }
    return all;
}

void prepare()
{
    platform::Bundle::loadToolkitTexts();
    platform::Animator::setAnimationsEnabled(false);
    pantry::Appearance::setup();
}

QImage draw(const Entry& entry, const Variant& variant)
{
    pantry::Appearance::prefersCompactAppearance() = variant.compact;
    platform::AppearanceState::shared().setDarkOverride(variant.dark);
    return show(entry, variant.size)->grab().toImage();
}

} // namespace nimo::screens


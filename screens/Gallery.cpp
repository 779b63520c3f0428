#include "screens/Gallery.h"

#include "framework/ui/Appearance.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Traits.h"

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
    platform::Animator::setAnimationsEnabled(false);
    pantry::Appearance::setup();
}

QImage draw(const Entry& entry, const Variant& variant)
{
    pantry::Appearance::prefersCompactAppearance() = variant.compact;
    platform::AppearanceState::shared().setDarkOverride(variant.dark);
    QSize size = variant.size;
    if (entry.height > 0)
        size.setHeight(entry.height);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(size);
    window.setAutoFillBackground(true);
    QWidget* content = entry.make(size);
    content->setParent(&window);
    content->setGeometry(window.rect());
    window.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    content->setGeometry(window.rect());
    QApplication::processEvents();
    return window.grab().toImage();
}

} // namespace nimo::screens

#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

// The screens and widgets that `make screens` draws. Each screen folder adds a gallery/
// folder whose sources register named entries; every entry is drawn at the regular and the
// compact width, in the light and the dark appearance.
namespace nimo::screens {

struct Entry {
    QString name;
    // Builds the widget in the state to draw; it fills a window of the given size.
    std::function<QWidget*(QSize window)> make;
    // Window heights; 0 keeps the default.
    int height = 0;
    // For a screen that finishes in its own time (a web page painting, a download): whether
    // the shown content is ready to draw. The picture waits for it, at most a while.
    std::function<bool(QWidget* content)> ready;
};

const QList<Entry>& entries();

// The entry in a window of the given width (and of its own height where it has one), shown
// offscreen and laid out, as the pictures draw it.
std::unique_ptr<QWidget> show(const Entry& entry, QSize size);

struct Registration {
    Registration(const QString& name, std::function<QWidget*(QSize)> make, int height = 0,
                 std::function<bool(QWidget*)> ready = {});
};

// One way of drawing every entry: a layout width and an appearance.
struct Variant {
    QString name; // "regular-light"
    QSize size;
    bool compact = false;
    bool dark = false;
};
QList<Variant> variants();

// Sets the program up as the screens expect it (no animations, the appearance installed);
// once, after the application object exists.
void prepare();
// The entry as a window of the variant shows it.
QImage draw(const Entry& entry, const Variant& variant);

} // namespace nimo::screens

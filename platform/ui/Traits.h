#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

// What a colour or a font is resolved against: the appearance, the window's size class and
// whether the window fills its screen.
struct Traits {
    bool dark = false;
    bool increasedContrast = false;
    bool compactWidth = false;
    bool compactHeight = false;
    bool fullScreen = false;

    bool operator==(const Traits&) const = default;
};

// Below these sizes (in device-independent pixels) a window counts as compact.
constexpr int compactWidthLimit = 700;
constexpr int compactHeightLimit = 480;

// The process-wide appearance: light or dark, increased contrast, and the palette that
// ordinary Qt widgets draw with. Qt 6.4 reports no colour-scheme preference, so dark
// follows the lightness of the desktop palette's window colour unless the program forces a
// side; contrast has no system source and is set by the program. Everything that draws
// with resolved colours listens to changed() and resolves again.
class AppearanceState : public QObject {
    Q_OBJECT
public:
    static AppearanceState& shared();

    Traits traits() const;
    // The traits for a widget: the global appearance with its window's size classes and
    // whether that window fills its screen, dark inside a widget held dark.
    Traits traits(const QWidget* widget) const;
    // Whether the window is full screen, or as large as its screen and on it.
    static bool fillsScreen(const QWidget* window);
    // Holds a widget and everything in it to the dark appearance, whatever the program's.
    void forceDark(QWidget* widget);
    // Whether the widget, or one it lies in, is held dark.
    bool isHeldDark(const QWidget* widget) const;

    // None follows the desktop; true or false forces dark or light.
    void setDarkOverride(std::optional<bool> dark);
    std::optional<bool> darkOverride() const { return darkOverride_; }
    void setIncreasedContrast(bool value);

    // The palette handed to Qt's own widgets for the current appearance; the kit installs a
    // maker that builds it from its colours.
    using PaletteMaker = std::function<QPalette(const Traits&)>;
    void setPaletteMaker(PaletteMaker maker);

    // Recomputes the appearance and tells listeners; the kit calls it when a setting that
    // colours depend on changes.
    void refresh();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceState();
    void readDesktopPalette();
    void apply();
    // Qt's own widgets in a window that fills its screen take that window's palette; the
    // others the program's.
    void applyWindowPalette(QWidget* window);
    // A window that comes to fill its screen, or stops, and everything resolved in it.
    void windowGeometryChanged(QWidget* window);

    std::optional<bool> darkOverride_;
    bool desktopDark_ = false;
    bool increasedContrast_ = false;
    bool applying_ = false;
    PaletteMaker paletteMaker_;
};

} // namespace platform

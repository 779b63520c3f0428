// Draws every registered screen to PNG files: <name>-<regular|compact>-<light|dark>.png.
#include "screens/Gallery.h"

#include "framework/model/Settings.h"
#include "framework/ui/Appearance.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Traits.h"
#include "tests/support/QtEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    nimo::test::prepareQtEnvironment(home.path());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimo-screens"));
    platform::Bundle::loadToolkitTexts();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(folder);

    platform::Animator::setAnimationsEnabled(false);
    pantry::Appearance::setup();

    QElapsedTimer clock;
    clock.start();
    int written = 0;
    const struct {
        const char* name;
        QSize size;
        bool compact;
    } widths[] = {{"regular", QSize(1024, 700), false}, {"compact", QSize(390, 760), true}};
    for (const auto& entry : nimo::screens::entries()) {
        if (!only.isEmpty() && !entry.name.contains(only))
            continue;
        for (const auto& width : widths) {
            for (const bool dark : {false, true}) {
                pantry::Appearance::prefersCompactAppearance() = width.compact;
                platform::AppearanceState::shared().setDarkOverride(dark);
                const std::unique_ptr<QWidget> window = nimo::screens::show(entry, width.size);
                const QString file =
                    QStringLiteral("%1/%2-%3-%4.png").arg(folder, entry.name, width.name, dark ? "dark" : "light");
                if (!window->grab().save(file))
                    QTextStream(stderr) << "could not write " << file << "\n";
                ++written;
            }
        }
    }
    QTextStream(stdout) << written << " pictures in " << folder << " (" << clock.elapsed() << " ms)\n";
    return 0;
}

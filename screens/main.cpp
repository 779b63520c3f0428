// Draws every registered screen to PNG files: <name>-<regular|compact>-<light|dark>.png.
#include "screens/Gallery.h"

#include "tests/support/QtEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    nimo::test::prepareQtEnvironment(home.path());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimo-screens"));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(folder);
    nimo::screens::prepare();

    QElapsedTimer clock;
    clock.start();
    int written = 0;
    const QList<nimo::screens::Variant> variants = nimo::screens::variants();
    for (const auto& entry : nimo::screens::entries()) {
        if (!only.isEmpty() && !entry.name.contains(only))
            continue;
        for (const auto& variant : variants) {
            const QString file = QStringLiteral("%1/%2-%3.png").arg(folder, entry.name, variant.name);
            if (!nimo::screens::draw(entry, variant).save(file))
                QTextStream(stderr) << "could not write " << file << "\n";
            ++written;
        }
    }
    QTextStream(stdout) << written << " pictures in " << folder << " (" << clock.elapsed() << " ms)\n";
    return 0;
}

#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace nimo::test {

namespace {
const char* const kXdg[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
const char* const kXdgFolder[3] = {"/data", "/config", "/cache"};
} // namespace

TempFolder::TempFolder() : dir_(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/nimo-test-XXXXXX")))
{
}

TempFolder::~TempFolder() = default;

QString TempFolder::path() const
{
    return dir_->path();
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ScopedXdgHome::ScopedXdgHome()
{
    for (int i = 0; i < 3; ++i) {
        saved_[i] = qgetenv(kXdg[i]);
        qputenv(kXdg[i], (folder_.path() + QLatin1String(kXdgFolder[i])).toUtf8());
    }
}

ScopedXdgHome::~ScopedXdgHome()
{
    for (int i = 0; i < 3; ++i)
        qputenv(kXdg[i], saved_[i]);
}

} // namespace nimo::test

#include "app/files/TemporaryFolder.h"

#include "platform/log/Categories.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace nimo {

QString TemporaryFolder::temporaryPath()
{
    return QDir::tempPath();
}

platform::Result<std::shared_ptr<TemporaryFolder>> TemporaryFolder::make(const QString& parent)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString path = parent + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (QFileInfo::exists(path))
            continue;
        if (!QDir().mkpath(path))
            break;
        return std::shared_ptr<TemporaryFolder>(new TemporaryFolder(path));
    }
    return platform::Error{QStringLiteral("No folder could be made in “%1”.").arg(parent)};
}

TemporaryFolder::~TemporaryFolder()
{
    if (!QDir(path_).removeRecursively())
        qCWarning(lcApp) << "The temporary folder" << path_ << "could not be removed";
}

platform::Result<TemporaryFile> TemporaryFile::write(const QString& name, const QByteArray& bytes)
{
    auto folder = TemporaryFolder::make();
    if (!folder)
        return folder.error();
    const QString path = (*folder)->file(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return platform::Error{QStringLiteral("“%1” could not be written: %2").arg(path, file.errorString())};
    return TemporaryFile{*folder, path};
}

} // namespace nimo

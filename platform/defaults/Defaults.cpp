#include "platform/defaults/Defaults.h"

#include "platform/appgroup/AppGroup.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <map>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr char kMagic[] = "NIMODEF1";
constexpr int kMagicSize = 8;

// Identifies one version of the file: every write replaces the file by rename, so a
// new write always shows a new inode.
struct Stamp {
    ino_t inode = 0;
    long long mtimeNs = -1;
    long long size = -1;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, info.st_size};
}

enum class ReadResult { Ok, Missing, Corrupt };

ReadResult readFile(const QString& path, QVariantMap& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? ReadResult::Corrupt : ReadResult::Missing;
    if (file.read(kMagicSize) != QByteArray(kMagic, kMagicSize))
        return ReadResult::Corrupt;
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_4);
    QVariantMap map;
    stream >> map;
    if (stream.status() != QDataStream::Ok)
        return ReadResult::Corrupt;
    out = std::move(map);
    return ReadResult::Ok;
}

bool writeFile(const QString& path, const QVariantMap& map)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(kMagic, kMagicSize);
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << map;
    return stream.status() == QDataStream::Ok && file.commit();
}

QString fileForSuite(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    const QString folder = Xdg::configHome();
    if (!QDir().mkpath(folder))
        return {};
    return folder + QLatin1Char('/') + name + QStringLiteral(".defaults");
}

} // namespace

struct Defaults::State {
    mutable QMutex mutex;
    mutable QVariantMap cache;
    mutable Stamp cached;
    mutable bool loaded = false;
};

Defaults& Defaults::standard()
{
    static Defaults* defaults = [] {
        QString name = QCoreApplication::applicationName();
        if (name.isEmpty())
            name = QStringLiteral("nimo");
        return new Defaults(fileForSuite(name + QStringLiteral(".standard")));
    }();
    return *defaults;
}

std::shared_ptr<Defaults> Defaults::suite(const QString& name)
{
    const QString path = fileForSuite(name);
    if (path.isEmpty())
        return nullptr;
    return std::make_shared<Defaults>(path);
}

Defaults::Defaults(QString filePath) : state_(std::make_unique<State>()), path_(std::move(filePath)) {}

Defaults::~Defaults() = default;

QVariant Defaults::value(const QString& key) const
{
    return dictionaryRepresentation().value(key);
}

QVariantMap Defaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&state_->mutex);
    const Stamp now = stampOf(path_);
    if (!state_->loaded || !(now == state_->cached)) {
        QVariantMap map;
        if (readFile(path_, map) == ReadResult::Ok)
            state_->cache = std::move(map);
        else
            state_->cache.clear();
        state_->cached = now;
        state_->loaded = true;
    }
    return state_->cache;
}

bool Defaults::update(const QString& key, const std::function<QVariant(const QVariant&)>& change)
{
    QMutexLocker lock(&state_->mutex);
    QLockFile fileLock(path_ + QStringLiteral(".lock"));
    fileLock.setStaleLockTime(30000);
    if (!fileLock.lock()) {
        Log::error(QStringLiteral("Defaults: cannot lock %1").arg(path_));
        return false;
    }
    QVariantMap map;
    if (readFile(path_, map) == ReadResult::Corrupt) {
        // Keep the unreadable file for the user rather than writing over it.
        const QString aside = path_ + QStringLiteral(".corrupt");
        QFile::remove(aside);
        QFile::rename(path_, aside);
        Log::error(QStringLiteral("Defaults: unreadable file moved to %1").arg(aside));
    }
    const QVariant next = change(map.value(key));
    if (next.isValid())
        map.insert(key, next);
    else
        map.remove(key);
    if (!writeFile(path_, map)) {
        Log::error(QStringLiteral("Defaults: cannot write %1").arg(path_));
        return false;
    }
    state_->cache = std::move(map);
    state_->cached = stampOf(path_);
    state_->loaded = true;
    return true;
}

bool Defaults::set(const QString& key, const QVariant& value)
{
    return update(key, [&](const QVariant&) { return value; });
}

bool Defaults::remove(const QString& key)
{
    return update(key, [](const QVariant&) { return QVariant(); });
}

QVariant Defaults::take(const QString& key)
{
    QVariant taken;
    const bool written = update(key, [&](const QVariant& old) {
        taken = old;
        return QVariant();
    });
    return written ? taken : QVariant();
}

} // namespace platform

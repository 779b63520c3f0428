/*
 * Stores named settings as one map in a file that several processes may share, with an optional
 * side file of records for each key. Writers take the mutex and then a lock file, read the map
 * again from disk, change it and replace the whole file. Readers take just the mutex and reload
 * when the file's stamp differs from that of their cached copy. Records are appended line by line
 * to the side file, and takeWithRecords() hands them out together with the key's value.
 */
#include "platform/defaults/Defaults.h"

#include "platform/appgroup/AppGroup.h"
#include "platform/log/Categories.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QUrl>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kMagic[] = "NIMODEF1";
// The array above has nine bytes with its terminator; only the first eight are written and
// compared.
constexpr int kMagicSize = 8;

// Identifies one version of the file: every write replaces the file by rename, so a
// new write always shows a new inode.
struct Stamp {
    ino_t inode = 0;
    long long mtimeNs = -1;
    long long size = -1;
    bool operator==(const Stamp&) const = default;
};

// A file that cannot be examined gives the default stamp. Two such results are equal, so a missing
// file does not cause a reload on each read.
Stamp stampOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, info.st_size};
}

enum class ReadResult { Ok, Missing, Corrupt };

// Fills out only when the result is Ok. A file that exists but cannot be opened counts as Corrupt,
// not as Missing, so that callers do not take it for a fresh start.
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

// QSaveFile writes to a temporary file and renames it in commit(). On any failure the old file
// stays in place, and a reader sees either the old map or the new one, never half of it.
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

// Returns an empty path for a name that is empty, contains a slash or starts with a dot, which
// keeps the file directly inside the configuration folder. The name "notes" leads to
// notes.defaults there.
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
    // Needed for the first read: the stamp of a missing file equals the initial value of cached,
    // so the stamps alone could not show that nothing has been read yet.
    mutable bool loaded = false;
};

// The application name is read on the first call only and must be set before it. The object is
// never deleted, so it can still be used while other statics are being destroyed.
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

// Each call makes a separate object with its own mutex and cache. Two objects for the same name
// meet only through the lock file and the stamp.
std::shared_ptr<Defaults> Defaults::suite(const QString& name)
{
    const QString path = fileForSuite(name);
    if (path.isEmpty())
        return nullptr;
    return std::make_shared<Defaults>(path);
}

Defaults::Defaults(QString filePath) : state_(std::make_unique<State>()), path_(std::move(filePath))
{
}

Defaults::~Defaults() = default;

QVariant Defaults::value(const QString& key) const
{
    return dictionaryRepresentation().value(key);
}

QVariantMap Defaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&state_->mutex);
    // Taken before reading: if the file is replaced in between, the older stamp is remembered and
    // the next call reads again.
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

// Runs work while holding both locks. The mutex is not recursive, so work may use updateLocked()
// and changeLocked() but not value(), set() or another method that locks. True means that work
// ran, not that it succeeded.
bool Defaults::locked(const std::function<void()>& work)
{
    QMutexLocker lock(&state_->mutex);
    // A separate file is locked because each write replaces the data file itself by a new one.
    QLockFile fileLock(path_ + QStringLiteral(".lock"));
    fileLock.setStaleLockTime(30000);
    if (!fileLock.lock()) {
        qCWarning(lcPlatform) << "Defaults: cannot lock" << path_;
        return false;
    }
    work();
    return true;
}

// The change function receives an invalid QVariant when the key is absent, and removes the key by
// returning one.
bool Defaults::update(const QString& key, const std::function<QVariant(const QVariant&)>& change)
{
    bool written = false;
    locked([&] { written = updateLocked(key, change); });
    return written;
}

bool Defaults::updateLocked(const QString& key, const std::function<QVariant(const QVariant&)>& change)
{
    return changeLocked([&](QVariantMap& map) {
        const QVariant next = change(map.value(key));
        if (next.isValid())
            map.insert(key, next);
        else
            map.remove(key);
    });
}

// Call with both locks held. It starts from the file and not from the cache, since another process
// may have written in the meantime.
bool Defaults::changeLocked(const std::function<void(QVariantMap& map)>& change)
{
    QVariantMap map;
    if (readFile(path_, map) == ReadResult::Corrupt) {
        // Keep the unreadable file for the user rather than writing over it.
        const QString aside = path_ + QStringLiteral(".corrupt");
        // QFile::rename() does not overwrite, so an earlier copy has to go first.
        QFile::remove(aside);
        QFile::rename(path_, aside);
        qCWarning(lcPlatform) << "Defaults: unreadable file moved to" << aside;
    }
    change(map);
    if (!writeFile(path_, map)) {
        qCWarning(lcPlatform) << "Defaults: cannot write" << path_;
        return false;
    }
    // Remembering the new map with its stamp saves the next reader from loading the file just
    // written.
    state_->cache = std::move(map);
    state_->cached = stampOf(path_);
    state_->loaded = true;
    return true;
}

bool Defaults::set(const QString& key, const QVariant& value)
{
    return update(key, [&](const QVariant&) { return value; });
}

// All keys go into one write, so other processes see either none of the changes or all of them. An
// invalid value removes its key.
bool Defaults::set(const QVariantMap& values)
{
    bool written = false;
    locked([&] {
        written = changeLocked([&](QVariantMap& map) {
            for (auto it = values.begin(); it != values.end(); ++it) {
                if (it.value().isValid())
                    map.insert(it.key(), it.value());
                else
                    map.remove(it.key());
            }
        });
    });
    return written;
}

// The value and its side file go under one lock, so no record can be appended between the two
// steps.
bool Defaults::remove(const QString& key)
{
    bool removed = false;
    locked([&] {
        removed = updateLocked(key, [](const QVariant&) { return QVariant(); });
        if (removed && QFile::exists(recordsPath(key)) && !QFile::remove(recordsPath(key))) {
            qCWarning(lcPlatform) << "Defaults: cannot remove" << recordsPath(key);
            removed = false;
        }
    });
    return removed;
}

QVariant Defaults::take(const QString& key)
{
    QVariant taken;
    const bool written = update(key, [&](const QVariant& old) {
        taken = old;
        return QVariant();
    });
    // The old value is given out only once its removal is on file; otherwise a later call could
    // take it again.
    return written ? taken : QVariant();
}

// Percent encoding keeps a key from forming a path: "a/b" becomes "a%2Fb" in the file name.
QString Defaults::recordsPath(const QString& key) const
{
    return path_ + QLatin1Char('.') + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral(".records");
}

Result<void> Defaults::appendRecord(const QString& key, const QByteArray& record)
{
    // The line break separates records in the side file, so one inside a record would split it in
    // two.
    if (record.contains('\n'))
        return Error{QStringLiteral("A record of %1 cannot hold a line break").arg(key)};
    const QString path = recordsPath(key);
    // This error stands if the lock is not obtained, because the function below then never runs.
    Result<void> result = Error{QStringLiteral("Cannot lock %1").arg(path_)};
    locked([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
            result = Error{QStringLiteral("Cannot open %1: %2").arg(path, file.errorString())};
            return;
        }
        // A writer killed in the middle of a record leaves it without its line break; the
        // next record starts on a line of its own so that only the cut one is lost.
        QByteArray line = record + '\n';
        if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n")
            line.prepend('\n');
        file.seek(file.size());
        // fdatasync() makes the call wait until the data has been handed to the disk before
        // success is reported.
        if (file.write(line) != line.size() || !file.flush() || ::fdatasync(file.handle()) != 0) {
            result = Error{QStringLiteral("Cannot write %1: %2").arg(path, file.errorString())};
            return;
        }
        result = {};
    });
    return result;
}

// Removes the value and the records under one lock. If the value cannot be removed, nothing is
// returned and the side file is left for another attempt.
Defaults::Taken Defaults::takeWithRecords(const QString& key)
{
    Taken taken;
    const QString path = recordsPath(key);
    locked([&] {
        QVariant value;
        if (!updateLocked(key, [&](const QVariant& old) {
                value = old;
                return QVariant();
            }))
            return;
        taken.value = value;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        // A complete file ends in a line break, so "a\nb\n" splits into a, b and an empty last
        // piece. For "a\nb" the last piece is the unfinished b. Dropping the last piece is right
        // in both cases.
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.last().isEmpty())
            qCWarning(lcPlatform) << "Defaults: a record cut short in" << path << "was left out";
        lines.removeLast();
        lines.removeAll(QByteArray());
        file.close();
        // Records that cannot be removed would be handed out twice; they stay for the next take.
        if (!file.remove()) {
            qCWarning(lcPlatform) << "Defaults: cannot remove" << path << file.errorString();
            return;
        }
        taken.records = std::move(lines);
    });
    return taken;
}

} // namespace platform

#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>

namespace nimo {

// A new folder of its own in the temporary folder, removed with everything in it when its
// last owner lets go: each unpacking and each export works in one, so two of them never
// share a file and none outlives its use.
class TemporaryFolder {
public:
    // A folder named by a fresh UUID (upper case) inside `parent`, which is made as needed.
    static platform::Result<std::shared_ptr<TemporaryFolder>> make(const QString& parent = temporaryPath());
    // The same, for a folder that other programs can tell is in use: while it lives, its owner
    // holds a lock on the file "<folder>.lock" beside it, which goes with the owner's process
    // however that ends.
    static platform::Result<std::shared_ptr<TemporaryFolder>> makeHeld(const QString& parent);
    // Removes this user's folders in `parent` that no live owner holds: those left by a program
    // that ended before it could remove them, however large.
    static void removeAbandoned(const QString& parent);
    // The system's temporary folder.
    static QString temporaryPath();

    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + QLatin1Char('/') + name; }

private:
    TemporaryFolder(QString path, int lock) : path_(std::move(path)), lock_(lock) { }
    static platform::Result<std::shared_ptr<TemporaryFolder>> make(const QString& parent, bool held);
    QString path_;
    int lock_ = -1; // the held lock's file, -1 when none
};

// A file made for the user (an export, a shared recipe); it lasts as long as someone holds it.
struct TemporaryFile {
    std::shared_ptr<TemporaryFolder> folder;
    QString path;

    QUrl url() const { return QUrl::fromLocalFile(path); }

    // The bytes as a file of this name in a new folder of its own.
    static platform::Result<TemporaryFile> write(const QString& name, const QByteArray& bytes);
};

} // namespace nimo

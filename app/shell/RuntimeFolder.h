#pragma once

#include <QString>
#include <memory>

namespace nimo {

// The folder where the program keeps its socket: the user's runtime folder when its path is
// absolute and the folder is the user's alone, else a folder of the user's own in the temporary
// folder (an absolute TMPDIR that names a folder, else /tmp), made for the user alone where it is
// missing. It is opened once, checked on the open descriptor and used only through it, so that
// nobody can put another folder in its place between the check and the use.
class RuntimeFolder {
public:
    RuntimeFolder();
    // The folder at that absolute path, which a start of another environment chose, with the
    // same checks and no other folder in its place.
    explicit RuntimeFolder(const QString& path);
    // The user's own folder in the system's temporary folder, /tmp whatever TMPDIR or the runtime
    // folder name, made for the user alone where it is missing: every program of the user finds
    // the same one, whatever its environment.
    static std::unique_ptr<RuntimeFolder> usersOwn();
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    // False when the folder cannot be used; problem() says why.
    bool isOpen() const { return descriptor_ >= 0; }
    // Where the folder is, for people to read.
    const QString& path() const { return path_; }
    // Why the folder is not used: it is not the user's alone, or cannot be opened.
    const QString& problem() const { return problem_; }
    // Whether the problem is that the folder could be reached by another user.
    bool isShared() const { return shared_; }

    // A path that reaches the entry of this folder whatever its own path is now, and is short
    // enough for a local socket however long the folder's path is; where the system shows no
    // open folders (no /proc), the entry's path in the folder.
    QString entryPath(const QString& name) const;
    // Removes the entry when there is one.
    void remove(const QString& name) const;

private:
    struct OwnIn {
        QString temporary;
    };
    explicit RuntimeFolder(OwnIn where);
    QString openRuntimeFolder(const QString& runtime);
    void openOwnFolder(const QString& temporary);

    int descriptor_ = -1;
    QString path_;
    QString problem_;
    bool shared_ = false;
};

} // namespace nimo

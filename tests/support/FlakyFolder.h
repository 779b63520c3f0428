#pragma once

#include <QString>
#include <memory>

namespace nimo::test {

// A folder on a network-like file system of the test's own, mounted over `mountPoint` and
// keeping its files in `backing`, as a folder of another machine is reached through a network
// mount. Until told otherwise it passes everything through. It can then stall (every request
// waits, as for a server that stopped answering), drop (every request fails, as when the server
// went away) and come back, after which files opened before it dropped still fail, even for what
// the system kept of them in memory (but for mapped pages), as a network mount's files do once it
// has connected again. Its files' locks are kept by the server, as a network file system with a
// lock service keeps them: they hold across every mount of the folder. Needs a mount namespace of
// its own (smallDisk) and FUSE; the mount goes with this object.
class FlakyFolder {
public:
    FlakyFolder(const QString& mountPoint, const QString& backing);
    // A data folder on the small disk as a network folder: its folder "home" (homeOf), mounted
    // over its folder "server"; none, with the failure recorded, where it could not be mounted.
    static std::unique_ptr<FlakyFolder> homeOn(const QString& disk);
    static QString homeOf(const QString& disk);
    ~FlakyFolder();
    FlakyFolder(const FlakyFolder&) = delete;
    FlakyFolder& operator=(const FlakyFolder&) = delete;

    // False when it could not be mounted (the test must not go on); problem() says why.
    bool mounted() const;
    QString problem() const;

    // Requests wait from now on, until drop() or restore(), or for a minute at most so that a
    // test that waits on its own thread for the folder fails instead of hanging.
    void stall();
    // Requests fail from now on, and so do those waiting; files open now stay broken.
    void drop();
    // Requests are answered again, except on files opened before the last drop.
    void restore();
    // As restore(), as after the folder was mounted again by a file system that numbers files
    // itself (sshfs by default, FUSE without use_ino, CIFS with noserverino): every file now has
    // a number it never had before.
    void remount();
    // How many requests wait now.
    int waiting() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace nimo::test

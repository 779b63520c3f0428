#include "platform/objects/FileLayer.h"

#include <QFile>
#include <QFileInfo>
#include <sys/vfs.h>

namespace platform::FileLayer {

namespace {

// File systems that keep their files on this machine's own disks or in its memory, as the kernel
// numbers them: a folder on one of them answers for as long as the machine runs. Removable ones
// (FAT, exFAT) are left out with the network and user-space ones: a stick pulled out drops its
// files.
constexpr unsigned long kLocalFileSystems[] = {
    0xEF53,     // ext2, ext3, ext4
    0x58465342, // xfs
    0x9123683E, // btrfs
    0x01021994, // tmpfs
    0x858458F6, // ramfs
    0xF2F52010, // f2fs
    0x2FC12FC1, // zfs
    0xCA451A4E, // bcachefs
    0x3153464A, // jfs
    0x52654973, // reiserfs
    0x3434,     // nilfs2
    0x7366746E, // ntfs3
    0x794C7630, // overlayfs (a container's folders, over the machine's own)
    0xF15F,     // ecryptfs (an encrypted home, over the machine's own)
};

bool onThisMachine(const QString& folder)
{
    struct statfs status {};
    if (::statfs(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    for (const unsigned long local : kLocalFileSystems)
        if ((unsigned long)status.f_type == local)
            return true;
    return false;
}

} // namespace

const char* forFile(const QString& databasePath)
{
    return onThisMachine(QFileInfo(databasePath).absolutePath()) ? nullptr : "unix-excl";
}

} // namespace platform::FileLayer

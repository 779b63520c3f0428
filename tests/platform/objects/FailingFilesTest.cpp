// A store whose files fail at one point or another of its work, as a network folder's do when it
// drops, and work again after: each save the store said it made is there, and once the files work
// the store takes saves again, whatever failed and wherever. The failures are the test's own (the
// files are reached through a file layer of the test's), so every point of a save can be hit.
#include "TestModel.h"

#include "platform/objects/SqliteStore.h"
#include "tests/support/TempFolder.h"

#include <QStringList>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace platform;
using objects_test::insertTitle;
using objects_test::openContainer;
using objects_test::titles;

namespace failing_files_test {

// The layer every connection of the process opens its files through while it lives: it passes
// everything to the layer that was in use before, except where told to fail.
class FailingFiles {
public:
    FailingFiles()
    {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "failing-files";
        vfs_.szOsFile = int(sizeof(File)) + base_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &FailingFiles::open;
        methods_ = {3,        &close,     &read,     &write,    &truncate, &sync,  &fileSize,
                    &lock,    &unlock,    &reserved, &control,  &sector,   &device, &shmMap,
                    &shmLock, &shmBarrier, &shmUnmap, &fetch,   &unfetch};
        sqlite3_vfs_register(&vfs_, 1);
        instance_ = this;
    }
    ~FailingFiles()
    {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
        instance_ = nullptr;
    }
    FailingFiles(const FailingFiles&) = delete;
    FailingFiles& operator=(const FailingFiles&) = delete;

    // The next sync of a log fails after the log was written: a commit that may be on the disk.
    void failNextLogSync() { failLogSync_ = true; }
    // After this many more reads, writes and syncs, each of them fails, and so does opening a
    // file, until restore().
    void dropAfter(int operations) { left_ = operations; }
    void restore() { left_ = -1; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool log;
    };
    static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
    static sqlite3_file* real(sqlite3_file* file) { return of(file)->real; }

    // Whether this operation fails: the count ran out.
    static bool fails()
    {
        int left = instance_->left_.load();
        while (left > 0 && !instance_->left_.compare_exchange_weak(left, left - 1)) {
        }
        return left == 0;
    }

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* self = static_cast<FailingFiles*>(vfs->pAppData);
        File* wrapped = of(file);
        std::memset(wrapped, 0, sizeof(File));
        if (name && instance_->left_.load() == 0)
            return SQLITE_CANTOPEN;
        wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
        wrapped->log = flags & SQLITE_OPEN_WAL;
        const int rc = self->base_->xOpen(self->base_, name, wrapped->real, flags, outFlags);
        if (rc == SQLITE_OK && wrapped->real->pMethods)
            wrapped->base.pMethods = &self->methods_;
        return rc;
    }
    static int close(sqlite3_file* file)
    {
        const int rc = real(file)->pMethods->xClose(real(file));
        of(file)->base.pMethods = nullptr;
        return rc;
    }
    static int read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
    {
        return fails() ? SQLITE_IOERR_READ : real(file)->pMethods->xRead(real(file), data, amount, offset);
    }
    static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
    {
        return fails() ? SQLITE_IOERR_WRITE : real(file)->pMethods->xWrite(real(file), data, amount, offset);
    }
    static int truncate(sqlite3_file* file, sqlite3_int64 size)
    {
        return fails() ? SQLITE_IOERR_TRUNCATE : real(file)->pMethods->xTruncate(real(file), size);
    }
    static int sync(sqlite3_file* file, int flags)
    {
        if (of(file)->log && instance_->failLogSync_.exchange(false))
            return SQLITE_IOERR_FSYNC;
        return fails() ? SQLITE_IOERR_FSYNC : real(file)->pMethods->xSync(real(file), flags);
    }
    static int fileSize(sqlite3_file* file, sqlite3_int64* size)
    {
        return fails() ? SQLITE_IOERR_FSTAT : real(file)->pMethods->xFileSize(real(file), size);
    }
    static int lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
    static int unlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
    static int reserved(sqlite3_file* file, int* out)
    {
        return real(file)->pMethods->xCheckReservedLock(real(file), out);
    }
    static int control(sqlite3_file* file, int op, void* arg)
    {
        return real(file)->pMethods->xFileControl(real(file), op, arg);
    }
    static int sector(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
    static int device(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }
    static int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
    {
        return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* file, int offset, int n, int flags)
    {
        return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
    static int shmUnmap(sqlite3_file* file, int deleteFlag)
    {
        return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
    }
    static int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
    {
        return real(file)->pMethods->xFetch(real(file), offset, amount, out);
    }
    static int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
    {
        return real(file)->pMethods->xUnfetch(real(file), offset, page);
    }

    static inline FailingFiles* instance_ = nullptr;
    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    std::atomic<int> left_{-1};
    std::atomic<bool> failLogSync_{false};
};

// A commit that may or may not have reached the file (its log could not be synced), then files
// that fail at each point in turn of what follows (opening the store anew, bookkeeping written
// beside the saves, reading, the next save),
// then work again: the store keeps the file as its own, every later save is stored, and nothing it
// said it saved is missing.
TEST(StoreWhoseFilesFail, ACommitNotKnownToHaveReachedTheFileThenAFailureAnywhereLeavesTheFileItsOwn)
{
    FailingFiles files;
    for (int point = 0; point < 160; ++point) {
        SCOPED_TRACE(point);
        nimo::test::TempFolder folder;
        const QString path = folder.file(QStringLiteral("store.sqlite"));
        QStringList saved;
        // Saves that said they may be on the disk all the same.
        QStringList maybe{QStringLiteral("Maybe")};
        {
            auto container = openContainer(path);
            auto background = container->newBackgroundContext();
            ASSERT_FALSE(insertTitle(*background, QStringLiteral("Soup")));
            saved << QStringLiteral("Soup");

            files.failNextLogSync();
            const auto unsure = insertTitle(*background, QStringLiteral("Maybe"));
            ASSERT_TRUE(unsure) << "a commit whose log could not be synced was reported saved";
            EXPECT_TRUE(unsure->userInfo.value(QStringLiteral("mayHaveSaved")).toBool());

            files.dropAfter(point);
            // Bookkeeping of another layer, written as saves are.
            container->persistentStoreCoordinator()->persistentStores().front()->engine().setMetadata(
                {{QStringLiteral("noted"), QString::number(point)}});
            QStringList read;
            background->performAndWait([&] { read = titles(*background); });
            const auto meanwhile = insertTitle(*background, QStringLiteral("Meanwhile"));
            if (!meanwhile)
                saved << QStringLiteral("Meanwhile");
            else if (meanwhile->userInfo.value(QStringLiteral("mayHaveSaved")).toBool())
                maybe << QStringLiteral("Meanwhile");
            files.restore();

            for (const QString& title : {QStringLiteral("Bread"), QStringLiteral("Cake")}) {
                const auto error = insertTitle(*background, title);
                EXPECT_FALSE(error) << error->message.toStdString();
                if (!error)
                    saved << title;
            }
        }
        auto again = openContainer(path);
        QStringList found = titles(*again->viewContext());
        for (const QString& title : std::as_const(maybe))
            found.removeOne(title);
        saved.sort();
        EXPECT_EQ(found, saved) << "found " << found.join(u',').toStdString() << "; said saved "
                                << saved.join(u',').toStdString();
    }
}

} // namespace failing_files_test

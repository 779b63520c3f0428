/*
 * Packs, unpacks and lists recipe archives through File, and checks that archives which are
 * damaged, too large or point outside their folder do no harm on disk. The helpers at the top
 * build or inspect ZIP files at a lower level than File does, so that a test does not judge the
 * code by its own output. Tests for refusals look at three things together: the error code, the
 * absence of unpacked folders and, where it matters, the memory and bytes used. An unpacked folder
 * lives as long as the result that holds it, so the tests keep that result while they read files
 * below it.
 */
#include "app/files/File.h"
#include "tests/app/files/files/FilesFixture.h"

#include "tests/support/PeakMemory.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <unzip.h>
#include <QtEndian>

using namespace nimo;
using namespace nimo::test;
using nimo::test::peakResidentGrowth;

namespace {

using ArchiveTest = FilesFixture;

// The entries of a ZIP with their compression methods, in archive order.
QList<std::pair<QString, int>> entriesOf(const QString& path)
{
    QList<std::pair<QString, int>> entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    // The walk ends at the first status other than UNZ_OK, be it the end of the list or an error.
    // If the file could not be opened, zip is null and the list comes back empty.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        entries.append({QString::fromUtf8(name), int(info.compression_method)});
    }
    unzClose(zip);
    return entries;
}

void append16(QByteArray& bytes, quint16 value)
{
    // ZIP numbers are stored low byte first, so 0x1234 becomes 34 12. append32 keeps to this by
    // writing its lower half first.
    bytes.append(char(value & 0xff)).append(char(value >> 8));
}

void append32(QByteArray& bytes, quint32 value)
{
    append16(bytes, quint16(value & 0xffff));
    append16(bytes, quint16(value >> 16));
}

// A directory of `count` entries that all point at the one packed entry at the start of the
// file. Each looks sound by itself: its declared packed size, padding included, keeps its
// ratio within the limits.
// `made` is an archive of one deflated entry named "00.nimorecipe" as zip writes it: its
// checksum and packed bytes are taken over.
QByteArray overlappingEntries(const QByteArray& made, int count, qsizetype unpacked)
{
    const auto field32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(made.constData() + at); };
    const auto field16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(made.constData() + at); };
    // Reads the local header at the start of made: the checksum at 14, the packed size at 18, and
    // the lengths of the name and the extra field at 26 and 28. The packed bytes begin after the
    // fixed 30 bytes and both of those; a 13-letter name without an extra field puts them at 43.
    const quint32 crc = field32(14);
    const QByteArray packed = made.mid(30 + field16(26) + field16(28), field32(18));
    // Adding a 150th of the unpacked size keeps the declared ratio below 150 to 1. For 8 MiB that
    // is 8388608 / 150 = 55924 bytes on top of the real packed size.
    const quint32 declared = quint32(packed.size() + unpacked / 150);
    // Writes the run of fields that local and central headers share. The central form has one more
    // 16-bit field after the signature, and the name is left to the caller because central headers
    // have further fields before it.
    const auto header = [&](QByteArray& bytes, quint32 signature, bool central) {
        append32(bytes, signature);
        if (central)
            append16(bytes, 20);
        for (quint16 field : {quint16(20), quint16(0), quint16(Z_DEFLATED), quint16(0), quint16(0)})
            append16(bytes, field);
        append32(bytes, crc);
        append32(bytes, declared);
        append32(bytes, quint32(unpacked));
        // The length of "00.nimorecipe" and of the numbered names in the directory. It holds while
        // the number has two digits, so count may be at most 100.
        append16(bytes, 13);
        append16(bytes, 0);
    };
    QByteArray archive;
    header(archive, 0x04034b50, false);
    // The zeros lie behind the end of the deflate stream: they fill up the declared size without
    // adding to the unpacked data.
    archive.append("00.nimorecipe").append(packed).append(QByteArray(declared - packed.size(), '\0'));
    QByteArray directory;
    for (int i = 0; i < count; ++i) {
        header(directory, 0x02014b50, true);
        for (quint16 field : {quint16(0), quint16(0), quint16(0)})
            append16(directory, field);
        append32(directory, 0);
        append32(directory, 0); // every entry at the first local header
        directory.append(QStringLiteral("%1.nimorecipe").arg(i, 2, 10, QLatin1Char('0')).toLatin1());
    }
    // Taken before the directory is appended, as the end record needs the offset at which the
    // directory begins.
    const quint32 directoryAt = quint32(archive.size());
    archive.append(directory);
    append32(archive, 0x06054b50);
    append32(archive, 0);
    append16(archive, quint16(count));
    append16(archive, quint16(count));
    append32(archive, quint32(directory.size()));
    append32(archive, directoryAt);
    append16(archive, 0);
    return archive;
}

// The bytes this process has handed to write() so far, to files or anywhere else.
qint64 bytesWritten()
{
    // Linux keeps this as a running total for the process, so a caller compares two readings. -1
    // means that the file could not be opened or has no such line.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

TEST_F(ArchiveTest, EntriesSharingTheirPackedBytesAreRefusedBeforeAnythingIsWritten)
{
    // 8 MiB for one entry, so the 60 entries declare 480 MiB together while the file holds a
    // single packed copy.
    constexpr qsizetype kUnpacked = 8 << 20;
    QFile single(zip(files.file(QStringLiteral("single.zip")), {{"00.nimorecipe", QByteArray(kUnpacked, '\0')}}));
    ASSERT_TRUE(single.open(QIODevice::ReadOnly));
    const QString path = write(files.file(QStringLiteral("overlap.nimorecipes")),
                               overlappingEntries(single.readAll(), 60, kUnpacked));
    QElapsedTimer clock;
    clock.start();
    // Read once the archive is in place, so the bytes the test itself wrote for it do not count.
    const qint64 writtenBefore = bytesWritten();
    ASSERT_GE(writtenBefore, 0);
    std::optional<platform::Result<std::shared_ptr<TemporaryFolder>>> unpacked;
    const qint64 growth = peakResidentGrowth([&] { unpacked = File::Unarchiver(path).unzip(); });
    // The text after << is evaluated just when the check fails, which is when there is a folder to
    // look into.
    ASSERT_FALSE(unpacked->ok()) << "the archive unpacked to " << filesBelow((**unpacked)->path()).size() << " files";
    EXPECT_EQ(unpacked->error().code, platform::ArchiveTooLarge);
    EXPECT_TRUE(unarchivedFolders().isEmpty());
    // Less than one unpacked entry: a refusal after the first entry was written out would already
    // exceed this.
    EXPECT_LT(bytesWritten() - writtenBefore, kUnpacked) << "entries were written before the refusal";
    EXPECT_LT(clock.elapsed(), stepLimitMs) << "only a hang takes this long";
    // 16 MiB is room for two unpacked entries, far below the 480 MiB declared.
    EXPECT_LT(growth, 16 << 20);
}

TEST_F(ArchiveTest, CollectionFilesHoldStoredTopLevelEntriesInNumberOrderAndUnpackWhole)
{
    TempFolder folder;
    for (const QString& name : {QStringLiteral("10-Stew.nimorecipe"), QStringLiteral("2-Pie.nimorecipe"),
                                QStringLiteral("0-Salt _ Pepper.nimorecipe"), QStringLiteral("1-Суп.nimorecipe")})
        write(folder.file(name), name.toUtf8());
    const QString archive = files.file(QStringLiteral("Recipes.nimorecipes"));
    ASSERT_TRUE(File::Archiver(folder.path()).zip(archive).ok());

    // Ordered by the number in front, not by letters, which would put "10-Stew" before "2-Pie".
    // The files were created in yet another order. The 0 in each pair is the ZIP method for
    // stored, uncompressed data.
    const QList<std::pair<QString, int>> expected = {{"0-Salt _ Pepper.nimorecipe", 0},
                                                     {"1-Суп.nimorecipe", 0},
                                                     {"2-Pie.nimorecipe", 0},
                                                     {"10-Stew.nimorecipe", 0}};
    EXPECT_EQ(entriesOf(archive), expected);

    auto unpacked = File::Unarchiver(archive).unzip();
    ASSERT_TRUE(unpacked.ok()) << unpacked.error().message.toStdString();
    EXPECT_EQ(filesBelow((*unpacked)->path()), filesBelow(folder.path()));
    // The Cyrillic name has to survive packing and unpacking for this file to be found at all.
    QFile first((*unpacked)->file(QStringLiteral("1-Суп.nimorecipe")));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QStringLiteral("1-Суп.nimorecipe").toUtf8());
}

TEST_F(ArchiveTest, AnArchiveThatCannotBeWrittenFailsAndLeavesNoFile)
{
    TempFolder folder;
    write(folder.file(QStringLiteral("0-Soup.nimorecipe")), "{}");
    // Nothing creates the folder "missing", so the archive cannot be opened for writing.
    const QString archive = files.file(QStringLiteral("missing/Recipes.nimorecipes"));
    const auto zipped = File::Archiver(folder.path()).zip(archive);
    ASSERT_FALSE(zipped.ok());
    EXPECT_EQ(zipped.error().code, platform::ArchiveWriteFailed);
    EXPECT_FALSE(QFile::exists(archive));
}

TEST_F(ArchiveTest, EntriesThatWouldLeaveTheFolderOrAreLinksAreSkipped)
{
    // The first four names climb out of the folder or are absolute, one of them in Windows form.
    // "menus/../../up" shows it just when followed part by part: one level down, two up.
    // "menus\./Soup" mixes separators but stays inside, so it is kept as menus/Soup.nimorecipe.
    const QString archive = zip(files.file(QStringLiteral("evil.nimorecipes")), {{"../escaped.nimorecipe", "x"},
                                                                                 {"/tmp/absolute.nimorecipe", "x"},
                                                                                 {"menus/../../up.nimorecipe", "x"},
                                                                                 {"C:\\windows.nimorecipe", "x"},
                                                                                 {"menus\\./Soup.nimorecipe", "soup"},
                                                                                 {"menus/", ""}});
    // A symbolic link entry, as a Unix zip writes it.
    {
        zipFile handle = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_ADDINZIP);
        zip_fileinfo info{};
        // Unix zips keep the file mode in the upper 16 bits. Octal 0120000 is the type of a
        // symbolic link and 0777 its permissions; the 3 << 8 below marks the entry as made on
        // Unix, which gives these bits their meaning.
        info.external_fa = uLong(0120777) << 16;
        ASSERT_EQ(zipOpenNewFileInZip4_64(handle, "link.nimorecipe", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 0),
                  ZIP_OK);
        // The data of a link entry is the path it points to, here 11 bytes long without a closing
        // zero.
        zipWriteInFileInZip(handle, "/etc/passwd", 11);
        zipCloseFileInZip(handle);
        zipClose(handle, nullptr);
    }
    // One level above the unpacked folder, where "../escaped.nimorecipe" would land if it were
    // followed.
    const QString outside = TemporaryFolder::temporaryPath() + QStringLiteral("/unarchived/escaped.nimorecipe");

    auto unpacked = File::Unarchiver(archive).unzip();
    ASSERT_TRUE(unpacked.ok()) << unpacked.error().message.toStdString();
    EXPECT_EQ(filesBelow((*unpacked)->path()), QStringList{QStringLiteral("menus/Soup.nimorecipe")});
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(TemporaryFolder::temporaryPath() + QStringLiteral("/up.nimorecipe")));

    // Read where it lies, the archive offers the same entries, and their contents.
    const auto listed = File::Unarchiver(archive).entries();
    ASSERT_TRUE(listed.ok()) << listed.error().message.toStdString();
    QStringList paths;
    // The slash marks folders. The listing contains menus/ itself, while the check of the unpacked
    // tree above names just the file in it.
    for (const auto& entry : listed->entries())
        paths << entry.path + (entry.isFolder ? QStringLiteral("/") : QString());
    EXPECT_EQ(paths, (QStringList{QStringLiteral("menus/Soup.nimorecipe"), QStringLiteral("menus/")}));
    File::ArchiveEntries::Reader reader(*listed);
    EXPECT_EQ(reader.read(listed->entries().front()).value(), QByteArray("soup"));
}

TEST_F(ArchiveTest, ArchivesAskingForTooMuchAreRefusedWithoutFallbackOrLeftovers)
{
    // Zeros deflate by roughly a thousand to one, so 20 MiB shrink to some 20 KiB and the default
    // limits refuse the ratio.
    const QByteArray zeros(20 * 1024 * 1024, '\0');
    const QString bomb = zip(files.file(QStringLiteral("bomb.nimorecipes")), {{"0-Bomb.nimorecipe", zeros}});
    const QString many = zip(files.file(QStringLiteral("many.nimorecipes")),
                             {{"a.nimorecipe", "1"}, {"b.nimorecipe", "2"}, {"c.nimorecipe", "3"}});
    const QString large =
        zip(files.file(QStringLiteral("large.nimorecipes")), {{"a.nimorecipe", QByteArray(4096, 'a')}}, false);
    // Each of the three limits changes one field and leaves the others at their defaults, so a
    // case can fail by one rule alone: three entries against 2, or 4096 bytes against 1024 for one
    // entry or for the total.
    platform::ArchiveLimits fewEntries;
    fewEntries.maxEntries = 2;
    platform::ArchiveLimits smallEntries;
    smallEntries.maxEntrySize = 1024;
    platform::ArchiveLimits smallTotal;
    smallTotal.maxTotalSize = 1024;

    const std::tuple<QString, platform::ArchiveLimits, const char*> cases[] = {
        {bomb, platform::ArchiveLimits(), "compression ratio"},
        {many, fewEntries, "entry count"},
        {large, smallEntries, "entry size"},
        {large, smallTotal, "total size"},
    };
    for (const auto& [path, limits, what] : cases) {
        File::Unarchiver unarchiver(path);
        unarchiver.setLimits(limits);
        const auto unpacked = unarchiver.unzip();
        ASSERT_FALSE(unpacked.ok()) << what;
        EXPECT_EQ(unpacked.error().code, platform::ArchiveTooLarge) << what;
        EXPECT_TRUE(unarchivedFolders().isEmpty()) << what;
        // Listing without unpacking has to refuse the same archives, or a caller could get round
        // the limits by reading entries in place.
        const auto listed = unarchiver.entries();
        ASSERT_FALSE(listed.ok()) << what;
        EXPECT_EQ(listed.error().code, platform::ArchiveTooLarge) << what << " (read where it lies)";
    }
}

TEST_F(ArchiveTest, TheEntryReaderFlattensAnArchiveWhoseDirectoryIsDamaged)
{
    const QByteArray recipe = pantry::Recipe::JSON(record(QStringLiteral("soup"))).encode().value();
    const QString path =
        zip(files.file(QStringLiteral("damaged.nimorecipes")), {{"menus/Soup.nimorecipe", recipe},
                                                                {"pictures/photo.jpg", encodedPicture(8, 8, "jpg")},
                                                                {"README", "read me"}});
    // Cut the central directory off: the local headers and data stay whole.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    // Cuts ten bytes into the last central header, which also removes the end record that a reader
    // needs to find the directory. The length 4 is given because the signature is raw bytes, not
    // text.
    file.resize(bytes.lastIndexOf(QByteArray("PK\x01\x02", 4)) + 10);
    file.close();

    auto unpacked = File::Unarchiver(path).unzip();
    ASSERT_TRUE(unpacked.ok()) << unpacked.error().message.toStdString();
    // Without the directory the entries are named by their position and extension, and their
    // folders are lost. README has no extension, so its whole name follows the number.
    EXPECT_EQ(filesBelow((*unpacked)->path()), (QStringList{"0.nimorecipe", "1.jpg", "2.README"}));
    EXPECT_TRUE(pantry::Recipe::JSON::with((*unpacked)->file(QStringLiteral("0.nimorecipe"))).has_value());
}

TEST_F(ArchiveTest, FilesThatAreNoArchiveAreUnreadableAndTheAppleArchiveStepIsUnsupported)
{
    const QString text = write(files.file(QStringLiteral("notes.nimorecipes")), "just some text, no archive");
    const File::Unarchiver unarchiver(text);
    const auto unzipped = unarchiver.unzip();
    ASSERT_FALSE(unzipped.ok());
    EXPECT_EQ(unzipped.error().code, platform::ArchiveUnreadable);
    // The same file gives another code here: this step reports that it is unsupported, not that
    // the file is unreadable.
    const auto unarchived = unarchiver.unarchive();
    ASSERT_FALSE(unarchived.ok());
    EXPECT_EQ(unarchived.error().code, platform::ArchiveUnsupported);
    EXPECT_TRUE(unarchivedFolders().isEmpty());
}

// A second program removes what a killed import left, but not the folder an import of the
// running program is reading.
TEST_F(ArchiveTest, OnlyFoldersNoRunningImportHoldsAreRemovedAsLeftovers)
{
    const QString archive = zip(files.file(QStringLiteral("one.nimorecipes")), {{"0-Soup.nimorecipe", "{}"}});
    // Held until the end of the test, as this result keeps the folder and its lock in use while
    // the leftovers are removed.
    const auto running = File::Unarchiver(archive).unzip();
    ASSERT_TRUE(running.ok());
    const QString unarchived = File::Unarchiver::unarchivedPath();
    struct Left {
        const char* name;
        bool lockFile;
    };
    // One leftover with a lock file that nobody holds, one without, and a hidden one. The first
    // shows that a lock file lying there does not protect a folder; it has to be held.
    for (const Left& left : {Left{"0C4E2F1A", true}, Left{"menus", false}, Left{".hidden", false}}) {
        const QString folder = unarchived + QLatin1Char('/') + QString::fromLatin1(left.name);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
        write(folder + QStringLiteral("/sub/Soup.nimorecipe"), QByteArray(1 << 20, 'x'));
        if (left.lockFile)
            write(folder + QStringLiteral(".lock"), {});
    }
    File::Unarchiver::removeLeftovers();
    const QString folder = (*running)->path();
    // Without QDir::Hidden the listing would pass over ".hidden" and the test would succeed even
    // if that folder stayed.
    EXPECT_EQ(QDir(unarchived).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({QFileInfo(folder).fileName(), QFileInfo(folder).fileName() + QStringLiteral(".lock")}));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/0-Soup.nimorecipe")).isFile());
}

TEST_F(ArchiveTest, UnpackedFoldersGoWithTheirLastOwner)
{
    const QString archive = zip(files.file(QStringLiteral("one.nimorecipes")), {{"0-Soup.nimorecipe", "{}"}});
    auto unpacked = File::Unarchiver(archive).unzip();
    ASSERT_TRUE(unpacked.ok());
    const QString folder = (*unpacked)->path();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Assigning an error drops the shared pointer, here the last owner, so the folder and its lock
    // file are gone by the next line. The path was copied beforehand because the object no longer
    // exists to be asked.
    unpacked = platform::Error{};
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".lock")));
}

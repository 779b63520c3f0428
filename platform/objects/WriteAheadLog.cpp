#include "platform/objects/WriteAheadLog.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>

namespace platform::WriteAheadLog {

namespace {

// The log's own layout: a header naming the page size, the salts of the current generation
// and a checksum, then frames of a page each, every frame's checksum continuing the last.
constexpr quint32 kMagicLittleEndianSums = 0x377f0682;
constexpr quint32 kMagicBigEndianSums = 0x377f0683;
constexpr quint32 kFormatVersion = 3007000;
constexpr qint64 kLogHeaderBytes = 32;
constexpr qint64 kFrameHeaderBytes = 24;
// The shared index: two copies of its header (equal unless a write was cut), then the
// record of how far the log was copied into the database file.
constexpr qint64 kIndexHeaderBytes = 48;
constexpr qint64 kBackfilledOffset = 96;
// Every connection holds a shared lock on this byte of the index while it uses it.
constexpr off_t kIndexInUseByte = 128;

struct Checksum {
    quint32 first = 0;
    quint32 second = 0;
    bool operator==(const Checksum&) const = default;
};

quint32 bigEndian32(const uchar* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

Checksum sum(Checksum from, const uchar* data, qint64 size, bool bigEndianWords)
{
    for (qint64 i = 0; i + 8 <= size; i += 8) {
        const quint32 a = bigEndianWords ? bigEndian32(data + i) : qFromLittleEndian<quint32>(data + i);
        const quint32 b = bigEndianWords ? bigEndian32(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
        from.first += a + from.second;
        from.second += b + from.first;
    }
    return from;
}

bool inUse(QFile& index)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kIndexInUseByte;
    lock.l_len = 1;
    // A lock that cannot be asked about is taken as held: a live log is never judged.
    return ::fcntl(index.handle(), F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// How many frames of committed saves the index of a closed log counts.
struct Counted {
    quint32 frames = 0;
    quint32 backfilled = 0; // of which were already copied into the database file
};

// The index is in this machine's byte order.
std::optional<Counted> readIndex(QFile& file)
{
    const QByteArray bytes = file.read(kBackfilledOffset + 4);
    if (bytes.size() < kBackfilledOffset + 4)
        return std::nullopt;
    const char* data = bytes.constData();
    quint32 version = 0;
    std::memcpy(&version, data, 4);
    if (std::memcmp(data, data + kIndexHeaderBytes, kIndexHeaderBytes) != 0 || version != kFormatVersion ||
        data[12] == 0)
        return std::nullopt;
    Counted counted;
    std::memcpy(&counted.frames, data + 16, 4);
    std::memcpy(&counted.backfilled, data + kBackfilledOffset, 4);
    return counted;
}

struct Replay {
    quint32 frames = 0; // up to the last commit the engine will replay
    qint64 end = -1;    // where the last of those ends; -1 when the header is not sound
    QString problem;
};

Replay scan(QFile& log)
{
    Replay replay;
    const qint64 size = log.size();
    const QByteArray head = log.read(kLogHeaderBytes);
    if (head.size() < kLogHeaderBytes)
        return replay;
    const auto* header = reinterpret_cast<const uchar*>(head.constData());
    const quint32 magic = bigEndian32(header);
    const bool bigEndianWords = magic == kMagicBigEndianSums;
    const qint64 pageSize = bigEndian32(header + 8);
    const Checksum headerSum{bigEndian32(header + 24), bigEndian32(header + 28)};
    const bool sound = (magic == kMagicLittleEndianSums || bigEndianWords) &&
                       bigEndian32(header + 4) == kFormatVersion && pageSize >= 512 && pageSize <= 65536 &&
                       (pageSize & (pageSize - 1)) == 0 && sum({}, header, 24, bigEndianWords) == headerSum;
    if (!sound) {
        if (size > kLogHeaderBytes)
            replay.problem = QStringLiteral("the header of its log is damaged");
        return replay;
    }
    const quint32 salt[2] = {bigEndian32(header + 16), bigEndian32(header + 20)};
    const qint64 frameBytes = kFrameHeaderBytes + pageSize;
    replay.end = kLogHeaderBytes;
    // The engine stops at the first frame that does not continue the chain. A frame further
    // on is checked against the checksum stored in the frame before it, sound or not: one
    // that is whole and ends a save is a save the engine would drop.
    Checksum chain = headerSum;
    Checksum previous = headerSum;
    std::optional<quint32> firstBroken;
    for (quint32 frame = 0; qint64(frame + 1) * frameBytes + kLogHeaderBytes <= size; ++frame) {
        const QByteArray bytes = log.read(frameBytes);
        if (bytes.size() < frameBytes)
            break;
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        const Checksum own{bigEndian32(data + 16), bigEndian32(data + 20)};
        const bool commits = bigEndian32(data + 4) != 0;
        const auto continues = [&](Checksum from) {
            return bigEndian32(data) != 0 && bigEndian32(data + 8) == salt[0] && bigEndian32(data + 12) == salt[1] &&
                   sum(sum(from, data, 8, bigEndianWords), data + kFrameHeaderBytes, pageSize, bigEndianWords) == own;
        };
        if (!firstBroken) {
            if (continues(chain)) {
                chain = own;
                if (commits) {
                    replay.frames = frame + 1;
                    replay.end = kLogHeaderBytes + qint64(replay.frames) * frameBytes;
                }
            } else {
                firstBroken = frame;
            }
        } else if (commits && continues(previous)) {
            replay.problem = QStringLiteral("frame %1 of its log is damaged, and saves committed after it would be lost")
                                 .arg(*firstBroken + 1);
            return replay;
        }
        previous = own;
    }
    return replay;
}

} // namespace

QString damage(const QString& databasePath)
{
    std::optional<Counted> counted;
    QFile index(databasePath + QStringLiteral("-shm"));
    if (index.open(QIODevice::ReadOnly)) {
        if (inUse(index))
            return {};
        counted = readIndex(index);
    }
    QFile log(databasePath + QStringLiteral("-wal"));
    const Replay replay = log.open(QIODevice::ReadOnly) ? scan(log) : Replay{};
    if (!replay.problem.isEmpty())
        return replay.problem;
    if (counted && counted->frames > std::max(counted->backfilled, replay.frames))
        return QStringLiteral("its log holds %1 of the %2 frames of committed saves that its index counts")
            .arg(replay.frames)
            .arg(counted->frames);
    return {};
}

std::optional<quint32> firstPageNumberAtStart(const QString& databasePath, int offset)
{
    QFile log(databasePath + QStringLiteral("-wal"));
    const qint64 wanted = kLogHeaderBytes + kFrameHeaderBytes + offset + 4;
    const QByteArray bytes = log.open(QIODevice::ReadOnly) ? log.read(wanted) : QByteArray();
    if (bytes.size() < wanted)
        return std::nullopt;
    const auto* header = reinterpret_cast<const uchar*>(bytes.constData());
    const uchar* frame = header + kLogHeaderBytes;
    const quint32 magic = bigEndian32(header);
    if ((magic != kMagicLittleEndianSums && magic != kMagicBigEndianSums) || bigEndian32(frame) != 1 ||
        bigEndian32(frame + 8) != bigEndian32(header + 16) || bigEndian32(frame + 12) != bigEndian32(header + 20))
        return std::nullopt;
    return bigEndian32(frame + kFrameHeaderBytes + offset);
}

bool trim(const QString& databasePath)
{
    QFile log(databasePath + QStringLiteral("-wal"));
    if (!log.open(QIODevice::ReadWrite))
        return false;
    const Replay replay = scan(log);
    if (replay.end < 0 || !replay.problem.isEmpty())
        return false;
    return log.size() <= replay.end || log.resize(replay.end);
}

} // namespace platform::WriteAheadLog

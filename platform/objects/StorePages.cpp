/*
 * Finds table leaves that no tree of a store file leads to any more and hands their rows to a
 * callback. The scan first marks the pages reached from page 1, from the given roots and from the
 * list of free pages, so the marking must be complete before the remaining pages are looked at.
 * Each unmarked page is then parsed as a table leaf, its payloads are gathered across overflow
 * pages and decoded into values, and the rows go to the one table they fit. As the bytes may be
 * damaged, sizes, offsets and page numbers are checked before use, and a piece that fails is
 * skipped.
 */
#include "platform/objects/StorePages.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace platform::StorePages {

namespace {

constexpr qsizetype kFileHeaderBytes = 100;
// The first byte of a tree page holds one of these kinds. Interior pages point to child pages;
// table leaves hold the rows.
constexpr uchar kInteriorIndex = 0x02;
constexpr uchar kInteriorTable = 0x05;
constexpr uchar kLeafIndex = 0x0a;
constexpr uchar kLeafTable = 0x0d;
// No value of a row is longer: a larger size is damage.
constexpr qint64 kLongestPayload = 1000000000;

quint32 be32(const uchar* p)
{
    return qFromBigEndian<quint32>(p);
}

quint16 be16(const uchar* p)
{
    return qFromBigEndian<quint16>(p);
}

const uchar* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const uchar*>(bytes.constData());
}

// A variable-length integer of the file format at `at`, which it moves past; false when it would
// run past `end`.
bool varint(const uchar* p, qsizetype& at, qsizetype end, qint64& value)
{
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return false;
        const uchar byte = p[at++];
        // The first eight bytes give 7 bits each and their high bit says that another follows; a
        // ninth gives all 8, which makes 64. The bytes 0x81 0x00 read as (1 << 7) | 0 = 128.
        if (i == 8) {
            v = (v << 8) | byte;
            break;
        }
        v = (v << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    value = qint64(v);
    return true;
}

// Reads whole pages of the file by number. When the file cannot be opened or its header makes no
// sense, the page size stays 0 and ok() is false, so callers must ask ok() first.
class PageFile {
public:
    explicit PageFile(const QString& path) : file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly))
            return;
        const QByteArray header = file_.read(kFileHeaderBytes);
        if (header.size() < kFileHeaderBytes)
            return;
        const uchar* bytes = bytesOf(header);
        // The size field has 16 bits, so 65536 does not fit in it and is written as 1.
        const quint32 size = be16(bytes + 16) == 1 ? 65536 : be16(bytes + 16);
        // A page size is a power of two of at least 512. Byte 20 is the space reserved at the end
        // of each page, and the format demands that 480 bytes remain usable.
        if (size < 512 || (size & (size - 1)) || size - bytes[20] < 480)
            return;
        pageSize_ = size;
        usable_ = size - bytes[20];
        // Counted from the file's real length, not from the header, which may promise pages past a
        // cut. The division drops a partial last page: 10000 bytes of 4096-byte pages give 2.
        pages_ = quint32(std::min<qint64>(file_.size() / size, std::numeric_limits<quint32>::max()));
        firstFreeTrunk_ = be32(bytes + 32);
    }

    bool ok() const { return pageSize_ > 0; }
    quint32 pages() const { return pages_; }
    qsizetype usable() const { return usable_; }
    quint32 firstFreeTrunk() const { return firstFreeTrunk_; }

    // The page, numbered from 1; empty past the end or when it cannot be read.
    QByteArray page(quint32 number)
    {
        if (number == 0 || number > pages_ || !file_.seek(qint64(number - 1) * pageSize_))
            return {};
        QByteArray bytes = file_.read(pageSize_);
        return bytes.size() == qsizetype(pageSize_) ? bytes : QByteArray();
    }

private:
    QFile file_;
    quint32 pageSize_ = 0;
    qsizetype usable_ = 0;
    quint32 pages_ = 0;
    quint32 firstFreeTrunk_ = 0;
};

// One cell of a tree page. The child is set on interior pages and the key on table pages;
// payloadAt is the offset on the page where the cell's own part of the payload begins.
struct Cell {
    quint32 child = 0;
    qint64 key = 0;
    qint64 payloadSize = 0;
    qsizetype payloadAt = 0;
};

struct TreePage {
    uchar type = 0;
    quint32 rightChild = 0;
    std::vector<Cell> cells;

    bool interior() const { return type == kInteriorIndex || type == kInteriorTable; }
    bool hasPayload() const { return type != kInteriorTable; }
};

// The cells of a tree page; none when it is no tree page or its layout does not hold together.
std::optional<TreePage> treePage(const QByteArray& page, quint32 number, qsizetype usable)
{
    // Page 1 begins with the file header, so its tree header comes after those 100 bytes. Cell
    // offsets still count from the start of the page.
    const qsizetype at = number == 1 ? kFileHeaderBytes : 0;
    const uchar* p = bytesOf(page);
    // The larger interior header of 12 bytes is required of leaves too, so that the fixed fields
    // below can be read without further checks.
    if (page.size() < usable || at + 12 > usable)
        return std::nullopt;
    TreePage result;
    result.type = p[at];
    if (!result.interior() && result.type != kLeafIndex && result.type != kLeafTable)
        return std::nullopt;
    const qsizetype pointers = at + (result.interior() ? 12 : 8);
    const int count = be16(p + at + 3);
    // Cells lie behind the header and the array of 2-byte cell offsets. An offset that points
    // before this or past the usable part rejects the whole page, which also weeds out pages that
    // merely begin with a matching type byte.
    const qsizetype content = pointers + 2 * qsizetype(count);
    if (content > usable)
        return std::nullopt;
    if (result.interior())
        result.rightChild = be32(p + at + 8);
    result.cells.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        qsizetype offset = be16(p + pointers + 2 * i);
        if (offset < content || offset >= usable)
            return std::nullopt;
        Cell cell;
        if (result.interior()) {
            if (offset + 4 > usable)
                return std::nullopt;
            cell.child = be32(p + offset);
            offset += 4;
        }
        if (result.hasPayload() &&
            (!varint(p, offset, usable, cell.payloadSize) || cell.payloadSize < 0 || cell.payloadSize > kLongestPayload))
            return std::nullopt;
        if ((result.type == kInteriorTable || result.type == kLeafTable) && !varint(p, offset, usable, cell.key))
            return std::nullopt;
        cell.payloadAt = offset;
        result.cells.push_back(cell);
    }
    return result;
}

// How much of a payload lies on the cell's own page; the rest is on its overflow pages.
qint64 localSize(qint64 payload, qsizetype usable, bool table)
{
    const qint64 u = usable;
    // With 4096 usable bytes a table leaf keeps up to 4061 bytes of a payload on its page, and an
    // index page up to 1002.
    const qint64 most = table ? u - 35 : ((u - 12) * 64 / 255) - 23;
    if (payload <= most)
        return payload;
    const qint64 least = ((u - 12) * 32 / 255) - 23;
    // A longer payload is split so that its overflow pages fill up where possible. With 4096
    // usable bytes, 5000 gives 489 + 4511 % 4092 = 908 here and one full overflow page of 4092;
    // 4500 would give 4500, above the limit of 4061, so 489 stay.
    const qint64 spread = least + ((payload - least) % (u - 4));
    return spread <= most ? spread : least;
}

// The first overflow page of a cell, 0 when it has none; none when the cell does not fit.
std::optional<quint32> firstOverflow(const QByteArray& page, const Cell& cell, qsizetype usable, bool table)
{
    const qint64 local = localSize(cell.payloadSize, usable, table);
    if (cell.payloadAt + local > usable)
        return std::nullopt;
    if (local == cell.payloadSize)
        return 0;
    // The number of the first overflow page takes four more bytes right after the local part, and
    // they must lie on the page as well.
    if (cell.payloadAt + local + 4 > usable)
        return std::nullopt;
    return be32(bytesOf(page) + cell.payloadAt + local);
}

// The pages that the trees of the file and its list of free pages reach.
class Reached {
public:
    // One entry more than there are pages, since pages are numbered from 1 and the number is the
    // index; entry 0 stays unused.
    explicit Reached(PageFile& file) : file_(file), pages_(size_t(file.pages()) + 1) { }

    bool contains(quint32 page) const { return page < pages_.size() && pages_[page]; }

    void tree(quint32 root)
    {
        std::vector<quint32> next{root};
        while (!next.empty()) {
            const quint32 number = next.back();
            next.pop_back();
            // Taking a page before reading it ends cycles and repeated visits in a damaged tree. A
            // page that does not parse stays marked, but whatever lay below it is not followed,
            // and those are the leaves the scan looks for.
            if (!take(number))
                continue;
            const QByteArray bytes = file_.page(number);
            const auto page = treePage(bytes, number, file_.usable());
            if (!page)
                continue;
            for (const Cell& cell : page->cells) {
                if (page->interior())
                    next.push_back(cell.child);
                // Overflow pages are marked too, so that their contents are not mistaken for
                // leaves. A cell without overflow yields 0, at which the chain ends at once.
                if (page->hasPayload())
                    if (const auto overflow = firstOverflow(bytes, cell, file_.usable(), page->type == kLeafTable))
                        chain(*overflow);
            }
            if (page->interior())
                next.push_back(page->rightChild);
        }
    }

    void freeList()
    {
        // Free pages may still hold old leaves of deleted rows; marking them keeps those rows from
        // coming back. The loop ends at trunk 0, at a number past the file or at a page already
        // marked.
        for (quint32 trunk = file_.firstFreeTrunk(); take(trunk);) {
            const QByteArray bytes = file_.page(trunk);
            if (bytes.isEmpty())
                return;
            const uchar* p = bytesOf(bytes);
            // The count comes from the damaged file, so it is capped by how many 4-byte numbers
            // fit on a trunk page after its two leading fields.
            const quint32 leaves = std::min<quint32>(be32(p + 4), quint32((file_.usable() - 8) / 4));
            for (quint32 i = 0; i < leaves; ++i)
                take(be32(p + 8 + 4 * i));
            trunk = be32(p);
        }
    }

private:
    // Marks the page; false when it is none or was reached before.
    bool take(quint32 page)
    {
        if (page == 0 || page >= pages_.size() || pages_[page])
            return false;
        pages_[page] = true;
        return true;
    }

    void chain(quint32 page)
    {
        while (take(page)) {
            const QByteArray bytes = file_.page(page);
            if (bytes.isEmpty())
                return;
            page = be32(bytesOf(bytes));
        }
    }

    PageFile& file_;
    std::vector<bool> pages_;
};

// The whole payload of a cell of a table leaf; none when its overflow chain breaks off.
std::optional<QByteArray> payloadOf(PageFile& file, const QByteArray& page, const Cell& cell)
{
    const auto overflow = firstOverflow(page, cell, file.usable(), true);
    if (!overflow)
        return std::nullopt;
    QByteArray payload = page.mid(cell.payloadAt, localSize(cell.payloadSize, file.usable(), true));
    quint32 next = *overflow;
    // The number of pages bounds the steps, so a chain that loops back on itself ends in failure.
    // A payload that fits on its leaf skips the loop.
    for (quint32 steps = 0; payload.size() < cell.payloadSize; ++steps) {
        const QByteArray bytes = next > 0 && steps < file.pages() ? file.page(next) : QByteArray();
        if (bytes.isEmpty())
            return std::nullopt;
        // The first 4 bytes of an overflow page name the next one and the rest is payload; the
        // last page gives just what is still missing.
        const qsizetype take = std::min<qint64>(file.usable() - 4, cell.payloadSize - payload.size());
        payload.append(bytes.constData() + 4, take);
        next = be32(bytesOf(bytes));
    }
    return payload;
}

// The values of a record; none when it does not hold together.
std::optional<std::vector<Value>> recordValues(const QByteArray& payload)
{
    static constexpr int kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8};
    const uchar* p = bytesOf(payload);
    const qsizetype size = payload.size();
    qsizetype at = 0;
    qint64 headerSize = 0;
    // The header size counts its own bytes too, so it cannot be smaller than what was just read.
    if (!varint(p, at, size, headerSize) || headerSize < at || headerSize > size)
        return std::nullopt;
    std::vector<Value> values;
    qsizetype body = qsizetype(headerSize);
    while (at < headerSize) {
        qint64 serial = 0;
        // Types 10 and 11 are reserved in the format and do not occur in a sound record. Type 0
        // passes through as Null with no bytes.
        if (!varint(p, at, qsizetype(headerSize), serial) || serial == 10 || serial == 11 || serial < 0)
            return std::nullopt;
        Value value;
        qint64 length = 0;
        if (serial >= 1 && serial <= 6) {
            value.kind = Value::Integer;
            length = kIntegerBytes[serial];
        } else if (serial == 7) {
            value.kind = Value::Real;
            length = 8;
        } else if (serial == 8 || serial == 9) {
            // The numbers 0 and 1 are held in the type itself and take no bytes in the body.
            value.kind = Value::Integer;
            value.integer = serial - 8;
        } else if (serial >= 12) {
            // Odd types are text and even ones blobs: 23 is text of (23 - 12) / 2 = 5 bytes, 12 an
            // empty blob.
            value.kind = serial % 2 ? Value::Text : Value::Blob;
            length = (serial - 12) / 2;
        }
        if (length > size - body)
            return std::nullopt;
        if (value.kind == Value::Integer && length > 0) {
            // The first byte is taken as signed, so that short negative numbers keep their sign:
            // 0xFF 0x38 becomes -1, then -256 | 0x38 = -200.
            qint64 v = qint8(p[body]);
            for (qint64 i = 1; i < length; ++i)
                v = qint64(quint64(v) << 8) | p[body + i];
            value.integer = v;
        } else if (value.kind == Value::Real) {
            const quint64 bits = qFromBigEndian<quint64>(p + body);
            std::memcpy(&value.real, &bits, sizeof bits);
        } else if (value.kind == Value::Text || value.kind == Value::Blob) {
            value.bytes = payload.mid(body, length);
        }
        body += qsizetype(length);
        values.push_back(std::move(value));
    }
    // The values must use up the payload exactly; left-over bytes mean that the header does not
    // belong to this body.
    if (body != size)
        return std::nullopt;
    return values;
}

// Whether a value may stand in a column of this declared type, as this program writes them.
bool fitsType(const Value& value, const QString& declared)
{
    // The order of the tests matters, as they look for parts of the name and the first match
    // decides. An undeclared type accepts any value, and a remaining name, such as REAL, takes
    // whole numbers too, since the engine stores a real like 3.0 as an integer.
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return value.kind == Value::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return value.kind == Value::Text;
    if (type.contains(QLatin1String("BLOB")))
        return value.kind == Value::Blob;
    if (type.isEmpty())
        return true;
    return value.kind == Value::Integer || value.kind == Value::Real;
}

// Compares a row with a table column by column. A row may have fewer values than the table has
// columns, but not more.
bool fits(const Table& table, const std::vector<Value>& values)
{
    if (values.empty() || values.size() > size_t(table.types.size()))
        return false;
    for (size_t i = 0; i < values.size(); ++i) {
        if (int(i) == table.keyColumn) {
            // The key column is an alias of the row's key, which stands in the cell; the record
            // holds Null in its place. A value here means the row belongs elsewhere.
            if (values[i].kind != Value::Null)
                return false;
        } else if (values[i].kind == Value::Null) {
            if (table.notNull[i])
                return false;
        } else if (!fitsType(values[i], table.types[qsizetype(i)])) {
            return false;
        }
    }
    return true;
}

struct Row {
    qint64 key;
    std::vector<Value> values;
};

// The one table all the rows fit; among several, the one whose columns they fill; -1 when no
// table or more than one remains.
int tableFor(const std::vector<Table>& tables, const std::vector<Row>& rows)
{
    std::vector<int> fitting;
    for (int t = 0; t < int(tables.size()); ++t)
        if (std::all_of(rows.begin(), rows.end(), [&](const Row& row) { return fits(tables[size_t(t)], row.values); }))
            fitting.push_back(t);
    // Short rows are allowed, so a wider table can fit as well. If rows of 3 values fit tables of
    // 3 and 5 columns, the one with 3 is kept; if both have 3, the leaf stays unassigned.
    if (fitting.size() > 1)
        std::erase_if(fitting, [&](int t) {
            return !std::all_of(rows.begin(), rows.end(), [&](const Row& row) {
                return row.values.size() == size_t(tables[size_t(t)].types.size());
            });
        });
    return fitting.size() == 1 ? fitting.front() : -1;
}

} // namespace

void scanUnreachedLeaves(const QString& path, const std::vector<quint32>& roots, const std::vector<Table>& tables,
                         const Take& take)
{
    PageFile file(path);
    if (!file.ok() || tables.empty())
        return;
    Reached reached(file);
    reached.tree(1);
    for (const quint32 root : roots)
        reached.tree(root);
    reached.freeList();
    // Page 1 is the root of the schema and was taken by the first walk, so the scan begins at 2.
    for (quint32 number = 2; number <= file.pages(); ++number) {
        if (reached.contains(number))
            continue;
        const QByteArray bytes = file.page(number);
        const auto page = treePage(bytes, number, file.usable());
        if (!page || page->type != kLeafTable || page->cells.empty())
            continue;
        std::vector<Row> rows;
        for (const Cell& cell : page->cells) {
            const auto payload = payloadOf(file, bytes, cell);
            auto values = payload ? recordValues(*payload) : std::nullopt;
            // A row whose overflow chain or record is broken is dropped alone; the other rows of
            // the leaf still count.
            if (values)
                rows.push_back({cell.key, std::move(*values)});
        }
        // Without rows each table would seem to fit, so an empty list must not reach tableFor().
        if (rows.empty())
            continue;
        const int table = tableFor(tables, rows);
        if (table < 0)
            continue;
        for (const Row& row : rows)
            take(table, row.key, row.values);
    }
}

} // namespace platform::StorePages

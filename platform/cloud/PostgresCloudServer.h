#pragma once

#include "platform/cloud/CloudServer.h"
#include "platform/cloud/LinePace.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct pg_conn;
struct pg_result;

namespace platform {

class MeteredLine;

// A sync server that many machines reach: PostgreSQL with the schema of
// scripts/cloud-schema.sql. The account is the database login, so the server, not the
// client, knows who is asking; row-level security decides what each account may see and
// change. Other clients' changes arrive through LISTEN/NOTIFY on a connection of its own.
class PostgresCloudServer : public CloudServer {
public:
    // Tells, from the listening thread, that listening stopped (an error: the connection to
    // the server was lost, or the server's answer to listening was cut off, with the cut's
    // code) or is back after that (none).
    using ConnectionHandler = std::function<void(const std::optional<Error>& lost)>;

    // address: "host[:port][/database]", a socket folder, or a postgresql:// address.
    // `changed` and `connection` are called from the listening thread; fails without creating
    // anything when the server cannot be reached, refuses the login, or has no sync schema.
    static Result<std::shared_ptr<CloudServer>> connect(const QString& address, const QString& user,
                                                        const QString& password, std::function<void()> changed,
                                                        ConnectionHandler connection = {});
    ~PostgresCloudServer() override;

    QString userName() const override { return user_; }
    Result<void> check() override;
    Result<std::vector<CloudZoneID>> zones(int scope) override;
    Result<std::optional<CloudRecord>> fetch(const CloudRecordID& id) override;
    Result<std::vector<ItemResult>> modify(const std::vector<CloudRecord>& saves,
                                           const std::vector<CloudRecordID>& deletions,
                                           const QHash<QString, QByteArray>& assets, const QString& device) override;
    Result<std::vector<Change>> changes(const CloudZoneID& zone, qint64 after, int limit) override;
    Result<QHash<QString, QByteArray>> assets(const CloudZoneID& zone, const QStringList& hashes) override;
    // In one statement sized to what the line carries down in a share of a statement's bound.
    Result<QHash<QString, QByteArray>> fetchAssets(const CloudZoneID& zone, const QStringList& hashes,
                                                   qint64 bytes) override;
    qsizetype fetchAssetsBytes() override;
    // In pieces sized to what the line carries down in a share of a statement's bound.
    Result<Fetched> fetchAsset(const CloudZoneID& zone, const QString& hash, qint64 size, QFile& into) override;
    Result<std::optional<qint64>> lastChange(const CloudZoneID& zone) override;
    Result<std::optional<qint64>> changesBetween(const CloudZoneID& zone, qint64 after, qint64 upTo) override;
    Result<void> accept(const CloudRecordID& share) override;
    Result<QString> createInvitation(const QString& zoneName, CloudParticipant::Permission permission,
                                     bool singleUse) override;
    Result<CloudRecordID> acceptInvitation(const QString& token) override;
    Result<void> revokeInvitation(const QString& token) override;
    bool pushesChanges() const override { return true; }

    // The text and binary encoding of record fields in the server's jsonb column. Reading
    // fails for fields that are not JSON or lie beyond the program's caps on JSON documents.
    static QByteArray encodeFields(const QVariantMap& fields);
    static Result<QVariantMap> decodeFields(const QByteArray& text);

    // How long one statement may run, as the client asks the server, and what its answer is
    // given to come (a little more); a server's own shorter bound holds for it too. A desktop
    // waits no longer than that for any answer, however the server keeps the line open.
    static int statementSeconds;

private:
    struct Parameters;
    // A connection to the server and the line that meters it: one line for as long as the
    // connection stands, given back to libpq before it ends the connection or makes it again.
    class Connection {
    public:
        Connection() = default;
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        pg_conn* get() const { return conn_; }
        // Opens it as `parameters` say: why the server was cut off during the login, if it was.
        std::optional<Error> open(const Parameters& parameters);
        // Makes it again, metered as the first one: why the server was cut off, if it was.
        std::optional<Error> remake();
        // The line between libpq and the server, made once a login is done: it may fail to stand
        // between them (MeteredLine::ok()), and is made anew at the next call then.
        MeteredLine& line();
        // Ends it, once what libpq wrote reached the server (for a bounded time).
        void end();

    private:
        void letGoOfLine(int milliseconds);

        pg_conn* conn_ = nullptr;
        std::unique_ptr<MeteredLine> line_;
    };
    // Why a statement's answer was cut off: the server sent more than asked (rows or values
    // that libpq handed over, or bytes on the line before it could), or took longer than
    // allowed while the line still carried the statement or its answer, or with the line
    // standing still part way through either (nothing went or came for a good share of the
    // bound, at any size).
    enum class Cut { None, TooMuch, OnLine, TooLong, Stalled };
    class Statement;
    // One record's answer to a save: its status and version, the record as merged when it was
    // saved against an older version, or why the server refused it.
    struct Saved {
        int status = 0;
        qint64 tag = 0;
        std::optional<QByteArray> merged;
        std::optional<Error> refused;
    };
    struct Picture;
    struct Outgoing;
    struct Group;
    struct Batch;
    PostgresCloudServer();
    Result<void> ensureConnected();
    // How long an answer may take to come: its statement's bound and a little more.
    double answerSeconds() const;
    std::vector<CloudParticipant> participants(const CloudZoneID& zone);
    // What became of a batch of records: saved (each record's answer told), not carried by the
    // line within a statement's bound, refused whole by the server, or held up by a line that
    // stood still.
    enum class Sent { Saved, TooSlow, RefusedWhole, Stalled };
    Result<void> saveRecords(const QString& device, const std::vector<CloudRecord>& saves,
                             const std::vector<Outgoing>& outgoing, std::map<QString, Picture>& pictures,
                             std::vector<ItemResult>& results);
    static std::vector<Group> together(const std::vector<CloudRecord>& saves, const std::vector<Outgoing>& outgoing);
    Group sendable(const Group& group, qsizetype tooSlow, const std::map<QString, Picture>& pictures,
                   std::vector<ItemResult>& results) const;
    std::optional<CloudError> refusalOf(const Outgoing& record, const std::map<QString, Picture>& pictures) const;
    Result<Sent> saveInTransaction(const QString& device, const std::vector<CloudRecord>& saves, Batch batch,
                                   std::map<QString, Picture>& pictures, std::vector<ItemResult>& results);
    Result<std::map<QString, int>> finishPictures(const Batch& batch, const std::vector<Saved>& saved,
                                                  const std::map<QString, Picture>& pictures);
    Result<std::map<QString, int>> finishPictures(const QStringList& keys, const std::map<QString, Picture>& pictures);
    Result<void> dropRefusedPictures(const std::map<QString, int>& stored, std::map<QString, Picture>& pictures);
    Result<std::vector<Saved>> saveBatch(const QString& device, const Batch& batch,
                                         const std::map<QString, Picture>& pictures, std::map<QString, int>& carried,
                                         Cut& cut);
    void answer(const CloudRecord& request, const Saved& saved, ItemResult& item) const;
    Result<void> setParticipants(const CloudRecord& share);
    Result<void> deleteRecords(const QString& device, const std::vector<CloudRecordID>& deletions,
                               std::vector<ItemResult>& results);
    // A picture of a save that is still to go: its key in the save's pictures, and its bytes.
    struct Unsent {
        QString key;
        QByteArray bytes;
    };
    Result<void> sendPictures(const std::vector<Unsent>& unsent, std::map<QString, Picture>& pictures);
    Result<std::vector<qint64>> offerPictures(const std::vector<Unsent>& unsent, size_t first, size_t end,
                                              std::map<QString, Picture>& pictures, bool full);
    Result<int> sendPicture(const QString& owner, const QString& zone, const QString& hash, const QByteArray& bytes);
    // One piece of a picture coming down, as the server answered for it: the picture's size
    // and the piece's bytes; none when the zone holds no such picture.
    struct Piece {
        qint64 size = 0;
        QByteArray bytes;
    };
    Result<QHash<QString, QByteArray>> readAssets(const CloudZoneID& zone, const QStringList& hashes,
                                                  qint64 answerBytes, qint64 rowBytes, double seconds, Cut& cut);
    static bool metBound(const LinePace& pace, Cut cut, double seconds, const Error& error);
    // Whether a statement of `bytes` takes the line a while to carry.
    bool takesAWhile(qsizetype bytes) const;
    // Leaves, in the transaction under way, the marks by which the server's watcher knows that
    // the session holds none of the notification queue while a long statement arrives.
    Result<void> markSending();
    // Runs a statement outside any transaction whose parameters take `bytes` on the line: in a
    // transaction of its own after those marks, when it takes the line a while.
    Result<std::shared_ptr<pg_result>> runAtLength(const Statement& statement, const char* sql, int limit,
                                                   qint64 rowBytes, qsizetype bytes);
    // Ends the session and opens another: the server keeps what a large statement took.
    void startFreshSession();
    Result<std::optional<Piece>> fetchPiece(const CloudZoneID& zone, const QString& hash, qint64 at, qsizetype size,
                                            Cut& cut);
    void listen();

    std::unique_ptr<Parameters> parameters_;
    Connection conn_;
    QString user_;
    QByteArray channel_;
    std::function<void()> changed_;
    ConnectionHandler connection_;
    std::mutex mutex_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stale_{false};
    // What the server offers beyond what servers of earlier versions did.
    bool piecesDown_ = false;
    bool tellsLastChange_ = false;
    bool countsChanges_ = false;
    bool putsPicturesAtOnce_ = false;
    bool marksSending_ = false;
    int wake_ = -1;
    // What the line carries in one statement, for pictures' pieces and batches of records.
    LinePace pace_;
    // What it carries down, for pictures' pieces: a line's two ways seldom carry alike.
    LinePace downPace_;
    // How many changes a page asks for at most: fewer after a page that the line did not carry
    // in time.
    int pageRecords_ = maxBatchRecords;
    std::thread listener_;
};

} // namespace platform

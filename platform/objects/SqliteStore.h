#pragma once

// The SQLite side of a store: used by contexts and the coordinator, not by the app.

#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/ObjectID.h"
#include "platform/objects/Predicate.h"
#include "platform/objects/StoreDescription.h"
#include "platform/objects/StoreError.h"
#include "platform/objects/StoreRecovery.h"

#include <QBitArray>
#include <QHash>
#include <QSet>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// One stored object: attribute values (binary ones left out until asked for) and the keys
// of its to-one relationships (0: none), both by index into the entity's lists. A row read for
// some attributes only holds their values alone, in the entity's order, and no keys.
struct Row {
    qint64 key = 0;
    qint64 version = 0;
    QVector<QVariant> values;
    QBitArray unloadedBinary;
    QVector<qint64> toOne;
};

struct WriteOutcome;

// One store's part of a save.
struct StoreWrite {
    struct Insert {
        const Entity* entity;
        ObjectID id; // temporary
        QVector<QVariant> values;
        QVector<ObjectID> toOne;
    };
    struct Update {
        const Entity* entity;
        qint64 key;
        qint64 version;
        QVector<int> attributes;
        QVector<QVariant> values;
        QVector<int> relationships;
        QVector<ObjectID> targets;
    };
    struct Delete {
        const Entity* entity;
        qint64 key;
        qint64 version;
    };
    // A change of a many-to-many relationship, seen from the side that owns its table.
    struct Link {
        const Entity* entity;
        int relationship;
        ObjectID from;
        ObjectID to;
        bool add;
    };
    std::vector<Insert> inserts;
    std::vector<Update> updates;
    std::vector<Delete> deletes;
    std::vector<Link> links;
    QString author;
    // Bookkeeping written with the changes, made once the inserted objects have their keys.
    std::function<StoreNotes(const WriteOutcome&)> notes;
};

struct WriteOutcome {
    QHash<ObjectID, qint64> assigned; // temporary ID -> new key
    ObjectIDList conflicts;           // written over a newer version (property-object-trump)
    ObjectIDList vanished;            // changed or deleted elsewhere already
};

// A save as recorded for the cloud mirroring.
struct HistoryTransaction {
    qint64 token = 0;
    QString author;
    QDateTime time;
    struct Change {
        enum Kind { Insert = 1, Update = 2, Delete = 3 };
        Kind kind;
        ObjectID id;
        QStringList keys; // updated keys
    };
    std::vector<Change> changes;
};

class SqliteStore {
public:
    class Snapshot;

    static std::unique_ptr<SqliteStore> open(const StoreDescription& description, const Model& model,
                                             const QStringList& entities, std::optional<StoreError>& error);
    ~SqliteStore();

    const QString& identifier() const;
    // Whether the store owns the table of a many-to-many relationship on this side.
    static bool ownsLink(const Entity& entity, const Relationship& relationship);

    std::optional<Row> loadRow(const Entity& entity, qint64 key);
    std::vector<std::optional<Row>> loadRows(const Entity& entity, const QVector<qint64>& keys);
    QVariant loadAttribute(const Entity& entity, int attribute, qint64 key);
    QSet<qint64> loadMembers(const Entity& entity, int relationship, qint64 key);
    // Rows whose key `known` answers true for (objects the caller holds loaded already) carry
    // their key and version only. A non-empty `attributes` reads only those attributes.
    std::optional<StoreError> fetch(const Entity& entity, const Predicate& predicate, std::vector<Row>& rows,
                                    const std::function<bool(qint64 key)>& known = {},
                                    const QBitArray& attributes = {});

    // A save: begin, write, then commit or roll back. Holds the store until the end.
    std::optional<StoreError> begin();
    std::optional<StoreError> write(const StoreWrite& changes, MergePolicy policy, WriteOutcome& outcome);
    std::optional<StoreError> commit();
    void rollback();
    // Whether a read or save failed in a way that may have been the files under the store's
    // connections (a network folder that dropped), and closing the store whole (snapshots too)
    // to open it anew once its own file is back: an error while that cannot be done
    // (Unreachable when the folder cannot be reached, OpenFailed when another file is in the
    // store's place). The next read, save or snapshot does it too.
    bool writerLost() const;
    std::optional<StoreError> reopen();

    // Bookkeeping of other layers (the cloud mirroring) kept in the store file.
    QHash<QString, QString> metadata(const QString& prefix);
    bool setMetadata(const QHash<QString, QString>& values, const QStringList& removals = {});

    // Whether another connection (another process) committed to the file since the last
    // call, or since the store was opened.
    bool committedElsewhere();
    // The token of the last saved transaction; 0 without history.
    qint64 historyToken();

    std::vector<HistoryTransaction> history(qint64 afterToken);
    // Drops the history up to a token, once its reader has taken it, and writes the reader's
    // notes of where it stands with it, in one commit.
    void pruneHistory(qint64 upToToken, const QHash<QString, QString>& notes = {});
    // Gives the room of deleted rows back to the disk once they fill at least a quarter of the
    // file: the file is written again without them and its log emptied. Holds the store
    // meanwhile; a log a snapshot still reads from is left as it is.
    std::optional<StoreError> compact();

    // The store as it is now, for reads that must not see what is committed after.
    std::unique_ptr<Snapshot> snapshot(std::optional<StoreError>& error);

private:
    struct Impl;
    struct Pins;
    explicit SqliteStore(std::unique_ptr<Impl> impl);
    static std::unique_ptr<SqliteStore> openFile(const StoreDescription& description, const Model& model,
                                                 const QStringList& entities, std::optional<StoreError>& error,
                                                 const QString& identifierIfNew);
    // Opens a store that cannot be written for reading only: `what` cannot be written (its
    // folder or the file). None when it cannot be read that way either.
    static std::unique_ptr<SqliteStore> openReadOnly(const StoreDescription& description, const Model& model,
                                                     const QStringList& entities, std::optional<StoreError>& error,
                                                     const QString& what);
    // Moves a damaged file aside (unless an earlier repair did: `damaged` names it then) and
    // opens a new one holding what could be read of it.
    static std::unique_ptr<SqliteStore> salvage(const StoreDescription& description, const Model& model,
                                                const QStringList& entities, const QString& damage,
                                                std::optional<StoreError>& error, QString damaged = {});
    // What a rebuilt file holds: the rows read, and the objects of each entity kept once
    // references to rows that could not be read were dropped.
    struct Rebuilt {
        StoreRecovery::Salvage salvage;
        QVariantMap objects;
    };
    // Builds the new file from the set-aside damaged one beside the store's path and moves
    // it into place once complete.
    static Result<Rebuilt> rebuild(const StoreDescription& description, const Model& model,
                                   const QStringList& entities, const QString& damaged);
    std::unique_ptr<Impl> impl_;
};

// The store as it was at one moment: a connection of its own holding a read transaction,
// for which the log keeps that state while others commit. While a Use of it lives on a
// thread, the store's loads and fetches on that thread read through it. Used on one queue.
class SqliteStore::Snapshot {
public:
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Moves to the newest committed state. On the way the log is copied back into the file as
    // far as other readers allow: the transaction held until now kept it from being emptied,
    // and a log copied back in full is started over by the next save instead of growing.
    std::optional<StoreError> renew();

    class Use {
    public:
        // Null: the store's own reading connection, which sees every commit.
        explicit Use(Snapshot* snapshot);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        Snapshot* previous_;
    };

private:
    friend class SqliteStore;
    friend struct SqliteStore::Impl;
    Snapshot(const Impl* store, std::shared_ptr<Pins> pins, sqlite3* connection, QString path);
    std::optional<StoreError> begin();
    std::optional<StoreError> failure() const;

    const Impl* store_; // which store's reads it serves: compared, never followed
    std::shared_ptr<Pins> pins_;
    sqlite3* db_; // none once its store closed it with its broken files, until a read opens it anew
    QString path_;
    QHash<QString, sqlite3_stmt*> statements_;
};

} // namespace platform

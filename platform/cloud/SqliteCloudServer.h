#pragma once

#include "platform/cloud/CloudServer.h"

#include <memory>
#include <mutex>

struct sqlite3;

namespace platform {

// The embedded cloud: one SQLite file that every device of one machine opens. Whoever opens
// it names the user; the file checks zone access as a server would.
class SqliteCloudServer : public CloudServer {
public:
    // Fails, creating nothing, when the file's folder is not there (an unmounted disk).
    static Result<std::shared_ptr<CloudServer>> open(const QString& path, const QString& user);
    ~SqliteCloudServer() override;

    QString userName() const override { return user_; }
    Result<std::vector<CloudZoneID>> zones(int scope) override;
    Result<std::optional<CloudRecord>> fetch(const CloudRecordID& id) override;
    Result<std::vector<ItemResult>> modify(const std::vector<CloudRecord>& saves,
                                           const std::vector<CloudRecordID>& deletions,
                                           const QHash<QString, QByteArray>& assets, const QString& device) override;
    Result<std::vector<Change>> changes(const CloudZoneID& zone, qint64 after, int limit) override;
    Result<QHash<QString, QByteArray>> assets(const CloudZoneID& zone, const QStringList& hashes) override;
    Result<void> accept(const CloudRecordID& share) override;
    Result<QString> createInvitation(const QString& zoneName, CloudParticipant::Permission permission,
                                     bool singleUse) override;
    Result<CloudRecordID> acceptInvitation(const QString& token) override;
    Result<void> revokeInvitation(const QString& token) override;

private:
    enum class Access { None, Read, Write };
    SqliteCloudServer(sqlite3* db, QString user) : db_(db), user_(std::move(user)) { }
    Access access(const CloudZoneID& zone);
    std::optional<CloudRecord> readRecord(const CloudRecordID& id);
    std::vector<CloudParticipant> participants(const CloudZoneID& zone);
    void saveParticipants(const CloudRecord& share);
    void logChange(const CloudRecordID& id, bool deleted, const QString& device);

    sqlite3* db_;
    const QString user_;
    std::mutex mutex_;
};

} // namespace platform

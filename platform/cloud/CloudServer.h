#pragma once

// The cloud's side: one SQLite file that every device (container) of every account opens.
// It checks who may read and write each zone, so a participant's rights hold whatever the
// app does. Used by the cloud containers, not by the app.

#include "platform/cloud/CloudTypes.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

namespace platform {

class CloudServer {
public:
    struct Change {
        qint64 sequence = 0;
        CloudRecordID recordID; // with the real owner name
        std::optional<CloudRecord> record; // none: deleted
        QString device;
    };
    struct ItemResult {
        CloudRecordID recordID;
        std::optional<CloudError> error;
    };

    // Null when the file cannot be opened.
    static std::shared_ptr<CloudServer> open(const QString& path);
    ~CloudServer();

    // Zones the user owns (private) or takes part in through an accepted share (shared).
    std::vector<CloudZoneID> zones(const QString& user, int scope);
    std::optional<CloudRecord> fetch(const QString& user, const CloudRecordID& id, std::optional<CloudError>& error);
    std::vector<ItemResult> modify(const QString& user, const std::vector<CloudRecord>& saves,
                                   const std::vector<CloudRecordID>& deletions, const QString& device);
    std::vector<Change> changes(const QString& user, const CloudZoneID& zone, qint64 after);
    std::optional<CloudError> accept(const QString& user, const CloudRecordID& share);

    // The zone's owner when the ID names the current user.
    static CloudZoneID resolve(const CloudZoneID& zone, const QString& user);

private:
    CloudServer() = default;
    enum class Access { None, Read, Write };
    Access access(const QString& user, const CloudZoneID& zone);
    std::optional<CloudRecord> readRecord(const CloudRecordID& id);
    std::vector<CloudParticipant> participants(const CloudZoneID& zone);

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

} // namespace platform

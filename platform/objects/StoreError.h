#pragma once

#include <QString>
#include <QVariantMap>

namespace platform {

// A failure of the object store that its caller must see.
struct StoreError {
    enum Code {
        OpenFailed = 1,   // the file cannot be opened or created
        NotADatabase = 2, // the file is not a store, or is truncated; it was moved aside
        NewerVersion = 3, // the file was written by a newer model version
        WrongModel = 4,   // the file belongs to another model
        UnknownConfiguration = 5,
        // The file was damaged: it was moved aside and the store loaded with what could
        // still be read of it (userInfo "movedTo", "rows"). The store is usable.
        Salvaged = 6,
        // The file's write-ahead log did not validate: saves committed after the damage may be
        // missing. The file and its log were copied aside as they were (userInfo "keptAs") and
        // the store loaded with what the log still proves. The store is usable.
        LogDamaged = 7,
        // Another program holds the file, or it could not be read just now (busy, locked, an
        // interrupted or failed read): nothing was changed, and opening it later may work.
        InUse = 8,
        // The file or its folder cannot be written (made read-only or immutable): it was left as
        // it is, and loaded for reading only where it could be read that way (userInfo
        // "readable"); its saves then fail with this code.
        ReadOnly = 9,
        SaveFailed = 10,
        MergeConflict = 11, // optimistic-lock conflict under the error merge policy
        CrossStoreRelationship = 12,
        NoStore = 13, // no loaded store can hold the object, or its store is gone
        // The store's folder cannot be reached (a network folder that dropped): nothing was
        // changed. Once it can be reached again, the store's files are opened anew.
        Unreachable = 14,
        FetchFailed = 20,
        InvalidRequest = 21, // unknown entity or key in a request
        ObjectNotFound = 30,
    };

    Code code = SaveFailed;
    QString message;
    QVariantMap userInfo;

    QString description() const { return message; }
    // The store loaded all the same, and the user must hear what happened to it.
    bool storeLoaded() const
    {
        return code == Salvaged || code == LogDamaged ||
               (code == ReadOnly && userInfo.value(QStringLiteral("readable")).toBool());
    }
};

} // namespace platform

#pragma once

#include "platform/objects/FetchRequest.h"
#include "platform/objects/ManagedObject.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace platform {

// The values an object is ordered by under some sort descriptors, made once, so that comparing
// two objects reads and converts nothing.
class SortKeys {
public:
    SortKeys(const ManagedObject& object, const std::vector<SortDescriptor>& descriptors);
    // Negative when this object comes first under the descriptors the keys were made for.
    int compare(const SortKeys& other, const std::vector<SortDescriptor>& descriptors) const;

private:
    struct Key {
        enum Kind { Absent, Bytes, Text, Number } kind = Absent;
        QByteArray bytes;
        QString text;
        double number = 0;
        int compare(const Key& other) const;
    };
    std::vector<Key> keys_;
};

// Orders objects by the descriptors, keeping the order of ties.
void sortObjects(std::vector<ManagedObject::Ptr>& objects, const std::vector<SortDescriptor>& descriptors);

} // namespace platform

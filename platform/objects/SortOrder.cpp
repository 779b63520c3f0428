/*
 * Sorts managed objects in memory by a list of descriptors. Each object's values are first turned
 * into typed keys, one per descriptor; a stable sort then compares the keys, and the objects are
 * moved back into the caller's vector in the new order. Later descriptors only matter while the
 * earlier ones tie.
 */
#include "platform/objects/SortOrder.h"

#include "platform/objects/TextCompare.h"

#include <QDateTime>
#include <algorithm>

namespace platform {

namespace {

// The value a sort descriptor orders by: an attribute, or one of a to-one relationship's.
QVariant sortValue(const ManagedObject& object, const SortDescriptor& descriptor)
{
    // Only the first dot splits the key: "author.name" reads "name" of the object that "author"
    // points to. Without a related object the value is invalid and its key stays Absent.
    const qsizetype dot = descriptor.key.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return object.value(descriptor.key);
    const auto related = object.toOne(descriptor.key.left(dot));
    return related ? related->value(descriptor.key.mid(dot + 1)) : QVariant();
}

} // namespace

SortKeys::SortKeys(const ManagedObject& object, const std::vector<SortDescriptor>& descriptors)
{
    keys_.reserve(descriptors.size());
    for (const auto& descriptor : descriptors) {
        const QVariant value = sortValue(object, descriptor);
        // Added before the null check, so that keys_[i] belongs to descriptors[i] even when the
        // value is missing.
        Key& key = keys_.emplace_back();
        if (!value.isValid() || value.isNull())
            continue;
        switch (value.typeId()) {
        case QMetaType::QString:
            if (descriptor.comparison == SortDescriptor::Comparison::LocalizedCaseInsensitive) {
                key.kind = Key::Bytes;
                key.bytes = TextCompare::localizedSortKey(value.toString());
            } else {
                key.kind = Key::Text;
                key.text = value.toString();
            }
            break;
        case QMetaType::QByteArray:
            key.kind = Key::Bytes;
            key.bytes = value.toByteArray();
            break;
        case QMetaType::QDateTime:
            key.kind = Key::Number;
            key.number = double(value.toDateTime().toMSecsSinceEpoch());
            break;
        default:
            key.kind = Key::Number;
            key.number = value.toDouble();
        }
    }
}

int SortKeys::Key::compare(const Key& other) const
{
    // A missing value comes before a present one; a descending descriptor flips that and puts it
    // last.
    if (kind == Absent || other.kind == Absent)
        return kind == other.kind ? 0 : kind == Absent ? -1 : 1;
    // Only this key's kind is looked at: both keys must hold the same kind of value.
    switch (kind) {
    case Bytes:
        return bytes.compare(other.bytes);
    case Text:
        return text.compare(other.text);
    default:
        return number < other.number ? -1 : number > other.number ? 1 : 0;
    }
}

int SortKeys::compare(const SortKeys& other, const std::vector<SortDescriptor>& descriptors) const
{
    for (size_t i = 0; i < descriptors.size(); ++i) {
        const int order = keys_[i].compare(other.keys_[i]);
        if (order != 0)
            return descriptors[i].ascending ? order : -order;
    }
    return 0;
}

void sortObjects(std::vector<ManagedObject::Ptr>& objects, const std::vector<SortDescriptor>& descriptors)
{
    if (descriptors.empty())
        return;
    struct Keyed {
        ManagedObject::Ptr object;
        SortKeys keys;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(objects.size());
    for (auto& object : objects) {
        // The keys read the object, so they are made before the next line moves its pointer away.
        SortKeys keys(*object, descriptors);
        keyed.push_back({std::move(object), std::move(keys)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b) { return a.keys.compare(b.keys, descriptors) < 0; });
    for (size_t i = 0; i < objects.size(); ++i)
        objects[i] = std::move(keyed[i].object);
}

} // namespace platform

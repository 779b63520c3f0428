// Object URIs come from other processes (the extension's recorded saves): any text must
// parse to an ID or to nothing, and an ID must survive its own URI form.
#include "platform/objects/ObjectID.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const platform::ObjectID id = platform::ObjectID::fromUri(QUrl(text));
    if (!id.isNull() && platform::ObjectID::fromUri(id.uriRepresentation()) != id)
        std::abort();
    return 0;
}

// Extraction records decoded from arbitrary JSON, as text the hidden page sends or as an
// object in hand, with every derived field read.
#include "framework/extraction/Pantry.h"

#include <QJsonDocument>
#include <QVariant>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto document = QJsonDocument::fromJson(bytes);
    const QVariantMap map = document.object().toVariantMap();
    for (const auto& record : {pantry::Pantry::decodeJson(bytes, true), pantry::Pantry::decodeJson(bytes, false),
                               pantry::Pantry::decode(document.object()),
                               pantry::Pantry::decode(map, QStringLiteral("https://example.com/page"), std::nullopt)}) {
        if (!record)
            continue;
        (void)record->id();
        (void)record->ingredients();
        (void)record->instructions();
        (void)record->yield();
        (void)record->prepTime();
        (void)record->imageUrl();
        (void)record->nutrition();
        (void)record->noScriptRedirectUrlString();
        (void)record->hasMissingIngredientsOrInstructions();
        (void)record->encode();
    }
    return 0;
}

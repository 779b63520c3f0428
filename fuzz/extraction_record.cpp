// links: pantry
// Extraction records decoded from arbitrary JSON, with every derived field read.
#include "framework/extraction/Pantry.h"

#include <QJsonDocument>
#include <QVariant>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto document = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    for (const auto& record : {pantry::Pantry::decode(document.object()),
                               pantry::Pantry::decode(document.object().toVariantMap(),
                                                      QStringLiteral("https://example.com/page"), std::nullopt)}) {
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

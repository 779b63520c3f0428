/*
 * Turns an extraction result into a record, and hands most other extraction work to the shared
 * ExtractionRunner. decode checks the shape of the result, parses it, then settles the record's
 * link and token, and answers at once, with nullopt when no record can be made. The calls for
 * pages, HTML, URLs and scripts add no logic of their own: they pass their arguments on and move
 * the callbacks along.
 */
#include "framework/extraction/Pantry.h"

#include "framework/extraction/ExtractionRunner.h"
#include "framework/extraction/Machinist.h"
#include "framework/text/StringHelpers.h"

namespace pantry {

namespace {

// The type test is strict at each level: a QStringList fails although it converts to a list, and
// one number among the fields fails the whole value. An empty list passes, as nothing in it can
// fail.
bool isStringMapList(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    for (const auto& entry : value.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return false;
        for (const auto& field : entry.toMap()) {
            if (field.typeId() != QMetaType::QString)
                return false;
        }
    }
    return true;
}

} // namespace

const QSet<QString>& Pantry::searchHosts()
{
    static const QSet<QString> hosts = {QStringLiteral("google.com"), QStringLiteral("duckduckgo.com"),
                                        QStringLiteral("ecosia.org"), QStringLiteral("search.yahoo.com"),
                                        QStringLiteral("bing.com")};
    return hosts;
}

std::optional<Pantry> Pantry::decode(const QVariant& result, const std::optional<QString>& url,
                                     const std::optional<QString>& token)
{
    std::optional<Pantry> record;
    if (result.typeId() == QMetaType::QString) {
        // The hidden page hands its result over as JSON text.
        record = decodeJson(result.toString().toUtf8(), true);
    } else if (result.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = result.toMap();
        // Iterating a QVariantMap yields its values, so keys go unchecked. One value of another
        // shape rejects the whole result.
        if (!std::all_of(map.cbegin(), map.cend(), isStringMapList))
            return std::nullopt;
        record = decode(QJsonObject::fromVariantMap(map));
    }
    // Also catches a result that is neither text nor a map, for which no branch ran.
    if (!record)
        return std::nullopt;
    // The given address only fills a gap; a link the record brought itself wins.
    if (url && String::empty(record->link().value_or(QString())))
        record->_link = {Link{*url}};
    if (record->link().value_or(QString()).startsWith(QStringLiteral("file://")))
        record->_link.clear();
    // Replaces whatever decoding set, even when token is nullopt.
    record->token = token;
    return record;
}

void Pantry::withResult(const QVariant& result, const std::optional<QString>& url, const std::optional<QString>& token,
                        Handler handler)
{
    ExtractionRunner::shared().withResult(result, url, token, std::move(handler));
}

void Pantry::withPage(const QVariant& page, const std::optional<QString>& url, const std::optional<QString>& token,
                      Handler handler)
{
    ExtractionRunner::shared().withPage(page, url, token, std::move(handler));
}

void Pantry::withUrl(const QString& url, std::optional<Pantry> fallback, bool retrying,
                     const std::optional<QString>& token, Handler handler)
{
    ExtractionRunner::shared().withUrl(url, std::move(fallback), retrying, token, std::move(handler));
}

void Pantry::withHtml(const QString& html, const QString& url, bool isLiveData, bool retrying,
                      const std::optional<QString>& token, Handler handler)
{
    ExtractionRunner::shared().withHtml(html, url, isLiveData, retrying, token, std::move(handler));
}

bool Pantry::ML_ENABLED_FOR(const std::optional<QString>& url)
{
    return ExtractionRunner::shared().mlEnabledFor(url);
}

void Pantry::ML_THREAD_PERFORM(std::function<void()> work)
{
    ExtractionRunner::shared().mlPerform(std::move(work));
}

void Pantry::load(std::function<void()> completion) const
{
    ExtractionRunner::shared().load(*this, std::move(completion));
}

void Pantry::invalidate()
{
    Machinist::resetModels();
}

platform::HiddenPage& Pantry::webView()
{
    return ExtractionRunner::shared().webView();
}

std::optional<QString> Pantry::pageScriptProgram(const QString& html, const QString& url)
{
    return ExtractionRunner::shared().pageScriptProgram(html, url);
}

bool Pantry::runPageScript(const QString& html, const QString& url, ScriptCompletion completion)
{
    return ExtractionRunner::shared().runPageScript(html, url, std::move(completion));
}

} // namespace pantry

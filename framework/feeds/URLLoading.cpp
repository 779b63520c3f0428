/*
 * Keeps the header fields of requests and replies as a plain list, searched from the front without
 * regard to case, and tests whether an address is an http or https one with a host.
 */
#include "framework/feeds/URLLoading.h"

namespace pantry {

namespace {

std::optional<QByteArray> findValue(const HeaderFields& fields, const QByteArray& name)
{
    for (const auto& field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return std::nullopt;
}

} // namespace

void URLRequest::addValue(const QByteArray& name, const QByteArray& value)
{
    for (auto& field : headerFields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            // The name keeps its first spelling: `b` added after `a` is stored as `a,b`.
            field.second += ',' + value;
            return;
        }
    }
    headerFields.emplaceBack(name, value);
}

void URLRequest::setValue(const QByteArray& name, const QByteArray& value)
{
    // Removing first leaves one entry for the name, which moves to the end of the list.
    headerFields.removeIf([&](const auto& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
    headerFields.emplaceBack(name, value);
}

std::optional<QByteArray> URLRequest::value(const QByteArray& name) const
{
    return findValue(headerFields, name);
}

std::optional<QByteArray> URLResponse::value(const QByteArray& name) const
{
    return findValue(headerFields, name);
}

bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

} // namespace pantry

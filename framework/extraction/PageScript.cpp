#include "framework/extraction/PageScript.h"

#include <QFile>
#include <algorithm>

namespace pantry::PageScript {

QString text()
{
    QFile file(QStringLiteral(":/extraction/pantry.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A leading line break after "return" would end the statement that embeds the script.
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString literal(const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + text.size() / 16 + 2);
    out += QLatin1Char('"');
    const QChar* units = text.constData();
    const qsizetype size = text.size();
    // Runs that need no escape go over in one piece: pages are long and mostly plain.
    qsizetype plain = 0;
    const auto escape = [&](qsizetype at, const char* replacement) {
        out.append(units + plain, at - plain);
        out += QLatin1String(replacement);
        plain = at + 1;
    };
    char code[] = "\\u0000";
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i].unicode();
        if (unit == u'"') {
            escape(i, "\\\"");
        } else if (unit == u'\\') {
            escape(i, "\\\\");
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1].unicode())) {
            ++i;
        } else if (unit < 0x20 || unit == 0x2028 || unit == 0x2029 || QChar::isSurrogate(unit)) {
            for (int digit = 0; digit < 4; ++digit)
                code[2 + digit] = hex[(unit >> (12 - 4 * digit)) & 0xf];
            escape(i, code);
        }
    }
    out.append(units + plain, size - plain);
    out += QLatin1Char('"');
    return out;
}

int timeoutMilliseconds(qsizetype htmlLength)
{
    return 10000 + int(std::min(htmlLength, maximumHtmlLength) / 1000);
}

std::optional<QString> program(const QString& html, const QString& url, const QString& script,
                               bool skipBlocksWhenComplete)
{
    if (html.size() > maximumHtmlLength)
        return std::nullopt;
    QString out;
    out.reserve(html.size() + script.size() + url.size() * 2 + 512);
    out += QLatin1String("(function() { let html = ");
    out += literal(html);
    out += QLatin1String("; let url = ");
    out += literal(url);
    out += QLatin1String("; var parser = new DOMParser(); "
                         "let document = parser.parseFromString(html, 'text/html'); "
                         "document.pantry_url = url; ");
    if (skipBlocksWhenComplete)
        out += QLatin1String("document.pantry_skip_blocks_when_complete = true; ");
    out += QLatin1String(
                         "let base = document.createElement('base'); "
                         "base.setAttribute('href', url); "
                         "(document.head || document.documentElement).appendChild(base); "
                         "return ");
    out += script;
    out += QLatin1String(" })()");
    return out;
}

} // namespace pantry::PageScript

#include "framework/extraction/PageScript.h"

#include "framework/extraction/PageCode.h"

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

namespace {
// Pages are long and mostly plain: runs that need no escape go over in one piece, straight
// into the program being built.
void appendLiteral(QString& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    const QChar* units = text.constData();
    const qsizetype size = text.size();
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
        } else if (unit == u'\n') {
            escape(i, "\\n");
        } else if (unit == u'\r') {
            escape(i, "\\r");
        } else if (unit == u'\t') {
            escape(i, "\\t");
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
}

// The name under which the library leaves the script in the hidden page.
constexpr auto scriptFunction = "nimoPageScript";
} // namespace

QString literal(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16 + 2);
    appendLiteral(out, text);
    return out;
}

int timeoutMilliseconds(qsizetype htmlLength)
{
    // A 10 MB page on a busy machine still finishes well inside its time.
    return 10000 + int(std::min(htmlLength, maximumHtmlLength) / 200);
}

QString library(const QString& script)
{
    return QLatin1String("var ") + QLatin1String(scriptFunction) + QLatin1String(" = function (document) { return ") +
           script + QLatin1String(" };");
}

namespace {
// The page text waits in the page under this name until the last piece takes it.
constexpr auto pageTextName = "nimoPageText";

// Characters of HTML per piece: escaped, a piece stays well below the size from which the
// engine hands a program over by its slow path.
constexpr qsizetype pieceLength = 16 * 1024;

// Completes a program that has begun "(function() { let html = " and the expression giving
// the HTML.
void appendRun(QString& out, const QString& url, bool skipBlocksWhenComplete,
               const std::optional<PageCode::Names>& names)
{
    out += QLatin1String("; let url = ");
    appendLiteral(out, url);
    out += QLatin1String("; var parser = new DOMParser(); "
                         "let document = parser.parseFromString(html, 'text/html'); "
                         "document.pantry_url = url; ");
    if (skipBlocksWhenComplete)
        out += QLatin1String("document.pantry_skip_blocks_when_complete = true; ");
    if (names) {
        out += QLatin1String("document.pantry_names = { classes: ");
        appendLiteral(out, names->classes);
        out += QLatin1String(", ids: ");
        appendLiteral(out, names->ids);
        out += QLatin1String(", attributes: ");
        appendLiteral(out, names->attributes);
        out += QLatin1String(" }; ");
    }
    out += QLatin1String("let base = document.createElement('base'); "
                         "base.setAttribute('href', url); "
                         "(document.head || document.documentElement).appendChild(base); "
                         "return ");
    out += QLatin1String(scriptFunction);
    out += QLatin1String("(document); })()");
}

QString wholeProgram(const PageCode::Stripped& page, const QString& url, bool skipBlocksWhenComplete)
{
    QString out;
    out.reserve(page.html.size() + page.html.size() / 16 + url.size() * 2 + 512);
    out += QLatin1String("(function() { let html = ");
    appendLiteral(out, page.html);
    appendRun(out, url, skipBlocksWhenComplete, page.names);
    return out;
}
} // namespace

std::optional<QString> program(const QString& html, const QString& url, bool skipBlocksWhenComplete)
{
    if (html.size() > maximumHtmlLength)
        return std::nullopt;
    return wholeProgram(PageCode::strip(html), url, skipBlocksWhenComplete);
}

std::optional<QStringList> pieces(const QString& html, const QString& url, bool skipBlocksWhenComplete)
{
    if (html.size() > maximumHtmlLength)
        return std::nullopt;
    const PageCode::Stripped stripped = PageCode::strip(html);
    const QString& page = stripped.html;
    if (page.size() <= pieceLength)
        return QStringList{wholeProgram(stripped, url, skipBlocksWhenComplete)};
    QStringList out;
    for (qsizetype at = 0; at < page.size();) {
        qsizetype length = std::min(pieceLength, page.size() - at);
        // A pair of surrogates stays in one piece.
        if (at + length < page.size() && page[at + length - 1].isHighSurrogate())
            --length;
        QString piece;
        piece.reserve(length + length / 16 + 64);
        piece += QLatin1String(at == 0 ? "var " : "");
        piece += QLatin1String(pageTextName);
        piece += QLatin1String(at == 0 ? " = [" : ".push(");
        appendLiteral(piece, page.sliced(at, length));
        piece += QLatin1String(at == 0 ? "];" : ");");
        out.append(piece);
        at += length;
    }
    QString last = QLatin1String("(function() { let html = ") + QLatin1String(pageTextName) +
                   QLatin1String(".join(''); ") + QLatin1String(pageTextName) + QLatin1String(" = []");
    appendRun(last, url, skipBlocksWhenComplete, stripped.names);
    out.append(last);
    return out;
}

} // namespace pantry::PageScript

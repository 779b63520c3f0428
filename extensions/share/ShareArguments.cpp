/*
 * Turns the share program's arguments into items for Dishview::load. Each argument is tried as an
 * option, then as a local file, then as a web address, and whatever is left is gathered as words
 * of one text, which comes last in the list. Files are read here, so an unreadable one ends the
 * parsing with its reason in error; help and an unknown option end it early too.
 */
#include "extensions/share/ShareArguments.h"

#include "framework/text/UrlStrings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

namespace nimo {

const char* const ShareArguments::usage =
    "Usage: dishview [--add] ADDRESS | FILE | TEXT...\n"
    "\n"
    "Shows the recipe of a web page and adds it to Nimo's collection. The page is given as\n"
    "its web address, as a saved HTML file, or as a text with an address in it.\n"
    "\n"
    "Options:\n"
    "  --add       add the recipe as soon as it is found, without waiting for the button\n"
    "  -h, --help  show this text\n"
    "\n"
    "Exit codes:\n"
    "  0  the recipe was added (or was in the collection already)\n"
    "  1  the window was closed without adding\n"
    "  2  the arguments are wrong, or a file cannot be read\n"
    "  3  with --add: no recipe was found\n"
    "  4  with --add: the recipe could not be added\n";

namespace {

// The local file an argument names, if it names one that exists.
std::optional<QString> shareFilePath(const QString& argument)
{
    // A file: address counts as a file even when nothing is there, so that readPageFile reports
    // it; a bare path must exist, or it is taken for something else.
    if (argument.startsWith(QStringLiteral("file:"))) {
        const QUrl url(argument);
        return url.isLocalFile() ? std::optional<QString>(url.toLocalFile()) : std::nullopt;
    }
    if (argument.contains(QStringLiteral("://")))
        return std::nullopt;
    // A folder exists too and passes here; readPageFile turns it away.
    const QFileInfo info(argument);
    return info.exists() ? std::optional<QString>(info.absoluteFilePath()) : std::nullopt;
}

// A page file as text, in the encoding its bytes or its meta tag name; none with the reason
// when it cannot be read.
std::optional<QString> readPageFile(const QString& path, QString& reason)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    if (file.size() > ShareArguments::maximumPageFileSize) {
        reason = QStringLiteral("%1 is too large for a web page").arg(path);
        return std::nullopt;
    }
    // The read has a bound of its own, one byte past the limit of 33554432, whatever size was
    // reported above.
    const QByteArray bytes = file.read(ShareArguments::maximumPageFileSize + 1);
    // decoderForHtml gives an invalid decoder when the page names an encoding that Qt cannot
    // decode; UTF-8 is then used.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

} // namespace

ShareArguments ShareArguments::parse(const QStringList& arguments)
{
    ShareArguments parsed;
    QStringList words;
    for (const QString& argument : arguments) {
        if (argument == u"-h" || argument == u"--help") {
            parsed.help = true;
            return parsed;
        }
        if (argument == u"--add") {
            parsed.add = true;
            continue;
        }
        // Once a word has come, a dash belongs to the text: "soup -quick" is two words, while
        // "-quick soup" is an error. --add and --help are tested earlier and count in either
        // place.
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1 && words.isEmpty()) {
            parsed.error = QStringLiteral("unknown option %1 (see --help)").arg(argument);
            return parsed;
        }
        if (const auto path = shareFilePath(argument)) {
            QString reason;
            const auto html = readPageFile(*path, reason);
            if (!html) {
                parsed.error = reason;
                return parsed;
            }
            parsed.items.append(ShareItem::page(*html, QUrl::fromLocalFile(*path).toString(QUrl::FullyEncoded)));
        } else if (pantry::String::isLink(argument.trimmed()) && pantry::String::url(argument.trimmed())) {
            parsed.items.append(ShareItem::link(argument.trimmed()));
        } else {
            words.append(argument);
        }
    }
    if (!words.isEmpty())
        parsed.items.append(ShareItem::plainText(words.join(QLatin1Char(' '))));
    // Only an empty command line, or one with nothing but --add, gets here without items.
    if (parsed.items.isEmpty())
        parsed.error = QStringLiteral("nothing to show: give a web address, an HTML file or a text (see --help)");
    return parsed;
}

} // namespace nimo

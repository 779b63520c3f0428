#pragma once

#include "extensions/share/Dishview.h"

#include <QStringList>
#include <optional>

namespace nimo {

// The share program's command line: what was shared (web addresses, HTML files of pages,
// or words with an address among them) and its options.
struct ShareArguments {
    QList<ShareItem> items;
    // Add the recipe as soon as it is found, as the window's button would, and end.
    bool add = false;
    bool help = false;
    // Why the command line cannot be used.
    std::optional<QString> error;

    // The largest page file that is read.
    static constexpr qint64 maximumPageFileSize = 32LL * 1024 * 1024;
    static const char* const usage;

    // An argument that names a file (a path or a file:// address) is a page whose address is
    // the file's; a web address is a link; the other arguments, joined by spaces, are a text.
    static ShareArguments parse(const QStringList& arguments);
};

} // namespace nimo

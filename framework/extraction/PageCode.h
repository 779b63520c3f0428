#pragma once

#include <QString>

namespace pantry {

// The code a page carries in its scripts, which the page script never reads.
namespace PageCode {

// The HTML with the text of its JavaScript scripts taken out, the tags left in place. Pages
// carry hundreds of kilobytes of script that would otherwise be handed to the hidden page and
// parsed for nothing. Only what the HTML parser itself reads as script text goes; scripts of
// other types (JSON-LD and other data) stay whole, and wherever a script's end cannot be told
// as simply as the parser tells it (a comment inside, foreign content, framesets), the rest of
// the page is left as it is.
QString withoutScriptCode(const QString& html);

} // namespace PageCode

} // namespace pantry

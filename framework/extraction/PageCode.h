#pragma once

#include <QString>

namespace pantry {

// The code a page carries in its scripts and style sheets, which the page script never reads.
namespace PageCode {

// The HTML with the text of its JavaScript scripts and style elements taken out, the tags left
// in place. Pages carry hundreds of kilobytes of code that would otherwise be handed to the
// hidden page and parsed for nothing. Only what the HTML parser itself reads as script or
// style text goes; scripts of other types (JSON-LD and other data) stay whole, and wherever
// an element's end cannot be told as simply as the parser tells it (a comment inside a script,
// foreign content, framesets), the rest of the page is left as it is.
QString withoutCode(const QString& html);

} // namespace PageCode

} // namespace pantry

#pragma once

#include <QString>
#include <optional>

namespace pantry {

// The code a page carries in its scripts and style sheets, which the page script never reads.
namespace PageCode {

// The class names, ids and attribute names of a page's elements as written, each list
// separated by spaces: every class, id and attribute of the parsed page is among them. The page
// script asks for them to tell which of its site rules could match, which it would otherwise
// learn by a walk over every element of the parsed page, or by running the rule.
struct Names {
    QString classes, ids, attributes;
};

struct Stripped {
    // The HTML with the text of its JavaScript scripts and style elements taken out, the tags
    // left in place, and without the attributes the page script never reads. Pages carry
    // hundreds of kilobytes of code that would otherwise be handed to the hidden page and
    // parsed for nothing. Only what the HTML parser itself reads as script or style text goes;
    // scripts of other types (JSON-LD and other data) stay whole, and wherever an element's end
    // cannot be told as simply as the parser tells it (a comment inside a script, foreign
    // content, framesets), the rest of the page is left as it is.
    QString html;
    // Nothing where the walk left part of the page unread, or where a class or id is spelt
    // with character references, which only the parser reads.
    std::optional<Names> names;
};

// The HTML without its code, and the names of its elements.
Stripped strip(const QString& html);

} // namespace PageCode

} // namespace pantry

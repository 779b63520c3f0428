#pragma once

#include <QString>

namespace platform {

// A name from outside (a file's, a link's) as a message quotes it: a character that would break
// the message's line or turn the direction its text reads in (a control character, a line or
// paragraph separator, a direction mark, embedding, override or isolate) shows as U+FFFD, so
// that the name cannot pass for other words of the message.
QString quotedName(const QString& name);

} // namespace platform

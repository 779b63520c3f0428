#pragma once

#include "platform/result/Result.h"

#include <QUrl>
#include <functional>

namespace platform {

// Hands a link to the program the desktop chooses for it, through the desktop's launcher
// (xdg-open), and tells how that went once the launcher has ended: its exit status says
// whether a program took the link, which merely starting the launcher does not. A launcher
// that keeps running (it waits for the program it started) has found one, and is left running
// when this program ends.
namespace LinkOpener {

// Called once on the main queue: success, or why no program opened the link.
using Finished = std::function<void(Result<void>)>;

void open(const QUrl& url, Finished finished);

} // namespace LinkOpener

} // namespace platform

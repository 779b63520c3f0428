#pragma once

#include "platform/vision/DocumentScanner.h"

#include <functional>

// A SANE session in the process that runs it: the work of the scanner program.
namespace platform::Vision::Sane {

// Where a session reports, each step as it comes; `finish` is called once, before the
// session lets go of the device and the backends, so that the reply is whole even where
// their teardown never returns.
struct Reply {
    std::function<bool(const DocumentScanner::Device&)> device;
    std::function<bool(const QImage&)> page;
    std::function<void(const Result<void>&)> finish;
};

void devices(const Reply& reply);
void scan(const QString& deviceName, const Reply& reply);

} // namespace platform::Vision::Sane

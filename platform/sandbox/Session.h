#pragma once

#include "platform/result/Result.h"
#include "platform/sandbox/Sandbox.h"

#include <memory>

// A decoder program that draws the pictures of one piece of work one after another: starting
// a decoder costs more than reading a small picture, so the pictures of an import share one
// rather than each starting its own. It is confined as every decoder is, and each request is
// held to limits of its own: its time on the clock and on the processor, and the size of its
// answer. A request that fails ends only itself; one that runs past its limits, crashes the
// program or answers out of turn ends the program, and the next request starts another. The
// program's address space and a processor time of its own bound it as a whole.
namespace platform::Sandbox {

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The decoder's answer to the arguments over the input, as `run` gives it, within the
    // limits' time on the clock (wallMs), processor time (cpuSeconds) and answer size
    // (maxOutput). Any thread; one request at a time.
    Result<QByteArray> request(const QStringList& arguments, const QByteArray& input, const Limits& limits);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

} // namespace platform::Sandbox

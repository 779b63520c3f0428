#pragma once

#include <QString>
#include <optional>

namespace nimo::test {

// A file system of its own of a few megabytes, for what a full disk does. The calling test
// runs again in a program of its own that sees a fresh one mounted over an empty folder (in a
// mount namespace of its own, and a user namespace where the test is not root), so that
// nothing stays mounted when that program ends: there, this returns the folder. Where the
// test was started, it waits for that program, takes its outcome as the test's own and
// returns nothing: the test has nothing more to do. Where the system allows neither
// namespace, the test is skipped.
std::optional<QString> smallDisk(int megabytes);

} // namespace nimo::test

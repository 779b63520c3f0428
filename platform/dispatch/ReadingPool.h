#pragma once

class QThreadPool;

namespace platform {

// The threads for work that may take seconds: a run of the decoder program, a file read, a
// picture drawn. Such work never goes on Qt's global pool: the window's thread hands pieces of
// its own image conversions and scaling to that pool and waits for them, so a global pool held
// by long work stops the window until the work ends (on a machine of two cores, two decoder
// runs are enough).
QThreadPool& readingPool();

} // namespace platform

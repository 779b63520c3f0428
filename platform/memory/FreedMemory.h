#pragma once

namespace platform {

// Hands the heap's free pages back to the system. The allocator keeps what large work freed
// (an import, a closed list) for later use, and a program that stays open for hours would
// hold it all that time. Any thread; takes a few milliseconds.
void giveBackFreedMemory();

} // namespace platform

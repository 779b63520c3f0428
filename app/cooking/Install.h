#pragma once

namespace nimo {

// Gives the program cook mode and the cooking timers: the timers start with the program
// (those set before it last quit run on), delivered timer notifications clear and the live
// activities catch up when its window comes to the front, and recipes open in cook mode.
void installCooking();

} // namespace nimo

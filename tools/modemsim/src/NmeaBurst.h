#pragma once
// The sentences a GPS receiver sends once a second: a fixed position, the time counting up from
// 12:00:00 with the burst number, so the stream is the same on every run.

#include <string>

namespace modemsim {

std::string NmeaBurst(int second);

}  // namespace modemsim

#pragma once
// The line settings a client applied to a pseudo-terminal, read from the master side. The kernel
// forces eight data bits and no parity on a pseudo-terminal, so only the speed and the stop bits
// are worth reading.

#include <chrono>

namespace modemsim {

struct LineSettings {
  int baud = 0;  // 0: the client dropped the line (B0), or it could not be read
  int stop_bits = 1;

  // How long one byte occupies the line: start bit, eight data bits, stop bits.
  std::chrono::nanoseconds ByteTime() const {
    const int baud_or_one = baud > 0 ? baud : 1;
    return std::chrono::nanoseconds(1'000'000'000LL * (9 + stop_bits) / baud_or_one);
  }
};

LineSettings ReadLineSettings(int fd);

}  // namespace modemsim

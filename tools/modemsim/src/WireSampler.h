#pragma once
// What a receiver makes of bytes sent at another speed. The sender's bytes go on a simulated wire
// back to back at 8N1 (start bit, eight data bits with the lowest first, stop bit; the line idles
// high), and a UART at the receiver's speed samples them: it waits for a falling edge, checks the
// start bit half a bit later and takes each data bit in its middle. A byte whose stop bit reads
// low is still delivered, as a pseudo-terminal cannot carry the framing error; the receiver then
// waits for the line to go high before it looks for the next start bit.

#include <string>
#include <string_view>

namespace modemsim {

std::string Resample(std::string_view bytes, int sender_baud, int receiver_baud);

}  // namespace modemsim

#include "WireSampler.h"

#include <cstdint>

namespace modemsim {
namespace {

// The wire's level in sender bit k: idle is high; each byte is 10 bits.
bool Level(std::string_view bytes, std::int64_t bit) {
  if (bit < 0 || bit >= static_cast<std::int64_t>(bytes.size()) * 10) {
    return true;
  }
  const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(bit / 10)]);
  const int position = static_cast<int>(bit % 10);
  if (position == 0) {
    return false;
  }
  if (position == 9) {
    return true;
  }
  return ((byte >> (position - 1)) & 1) != 0;
}

}  // namespace

std::string Resample(std::string_view bytes, int sender_baud, int receiver_baud) {
  if (sender_baud == receiver_baud) {
    return std::string(bytes);
  }
  // Time runs in units of 1 / (sender_baud * receiver_baud) seconds, so both bit lengths are
  // whole numbers: a sender bit lasts receiver_baud units, a receiver bit sender_baud units.
  const std::int64_t sender_bit = receiver_baud;
  const std::int64_t receiver_bit = sender_baud;
  const std::int64_t end = static_cast<std::int64_t>(bytes.size()) * 10 * sender_bit;
  auto level_at = [&](std::int64_t t) { return Level(bytes, t / sender_bit); };
  // The receiver notices a change at the next instant it looks; it looks every sixteenth of its
  // bit, as UARTs do.
  const std::int64_t tick = receiver_bit / 16 > 0 ? receiver_bit / 16 : 1;

  // The level can only change at a sender bit boundary: the first look at or after the next one.
  auto next_look = [&](std::int64_t t) {
    const std::int64_t boundary = (t / sender_bit + 1) * sender_bit;
    return t + (boundary - t + tick - 1) / tick * tick;
  };

  std::string heard;
  std::int64_t t = 0;
  bool need_high = false;
  while (t < end) {
    const bool level = level_at(t);
    if (need_high) {
      if (level) {
        need_high = false;
      }
      t = level ? t + tick : next_look(t);
      continue;
    }
    if (level) {
      t = next_look(t);
      continue;
    }
    // A falling edge at t: the start bit must still be low in its middle.
    if (level_at(t + receiver_bit / 2)) {
      t += tick;
      continue;
    }
    unsigned value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (level_at(t + receiver_bit / 2 + (bit + 1) * receiver_bit)) {
        value |= 1u << bit;
      }
    }
    heard.push_back(static_cast<char>(value));
    const std::int64_t stop = t + receiver_bit / 2 + 9 * receiver_bit;
    need_high = !level_at(stop);
    t = stop + tick;
  }
  return heard;
}

}  // namespace modemsim

#pragma once
// What makes one kind of device: the answers it gives and the ways it misbehaves. Profiles are
// plain data, collected in one table (ProfileTable.cpp), so a new device is one more row there.

#include <array>
#include <chrono>
#include <string_view>
#include <vector>

namespace modemsim {

// What a device does with a line speed it does not accept.
enum class WrongSpeed {
  Silent,   // it hears nothing it understands and sends nothing, like an autobauding modem
  Garbage,  // it runs at its native speed; both directions pass through a mismatched wire
};

struct Profile {
  std::string_view name;
  std::string_view summary;  // one line for --list

  // Answers to I0..I9; an empty view means the device has no answer for that number.
  std::array<std::string_view, 10> info{};
  bool unknown_info_ok = false;      // In without an answer gives OK instead of ERROR
  std::vector<int> hangup_ok{0, 1};  // the n for which Hn answers OK

  // GSM-style identification (+GMI/+CGMI, +GMM/+CGMM, +GMR/+CGMR); empty: the command is
  // unknown.
  std::string_view manufacturer;
  std::string_view model;
  std::string_view revision;

  std::vector<int> speeds;  // accepted line speeds in baud; empty accepts every speed
  WrongSpeed wrong_speed = WrongSpeed::Silent;
  int native_speed = 9600;  // the speed it really runs at when a wrong one gives Garbage

  bool echo = true;     // E default
  int line_limit = 40;  // longest command body it accepts (characters after "AT")

  // Behaviour flags.
  bool hears = true;      // false: never reacts to anything (no echo, no answer)
  bool answers = true;    // false: echoes but never answers
  bool hangs_up = false;  // closes its end once the reply to the first command line is out
  std::chrono::milliseconds answer_delay{0};   // line idle before each reply
  std::chrono::milliseconds split_pause{0};    // line idle in the middle of each reply
  std::chrono::milliseconds beacon_period{0};  // unasked text this often while a client listens
  std::string_view beacon;                     // the unasked text
  bool nmea_beacon = false;  // the unasked text is a burst of NMEA sentences instead
};

}  // namespace modemsim

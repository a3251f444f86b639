/*
 * Turns the argument vector into a PeerCommand, or into nothing when the row is unknown, the
 * argument count does not fit or a number is malformed. The ports row is settled first, because
 * its second argument is a number and its device list is open-ended; the other rows have their
 * device there.
 */
#include "PeerCommand.h"

#include <cstdlib>
#include <string_view>

namespace bench {

namespace {

// Accepts a positive decimal number that fills the whole argument: "12x" stops at the x and is
// rejected, as are "" and "0".
std::optional<std::size_t> parse_count(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value == 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

std::optional<PeerCommand> PeerCommand::parse(int argc, char** argv) {
  if (argc < 3) {
    return std::nullopt;
  }
  const std::string_view row = argv[1];
  PeerCommand command;
  if (row == "ports") {
    const auto seconds = parse_count(argv[2]);
    if (!seconds || argc < 4) {
      return std::nullopt;
    }
    command.row = PeerRow::ports;
    command.seconds = static_cast<int>(*seconds);
    command.devices.assign(argv + 3, argv + argc);
    command.device = command.devices.front();
    return command;
  }
  command.device = argv[2];
  command.devices = {command.device};
  if (row == "rx" && argc == 4) {
    command.row = PeerRow::rx;
    const auto bytes = parse_count(argv[3]);
    if (!bytes) {
      return std::nullopt;
    }
    command.bytes = *bytes;
    return command;
  }
  if (row == "tx" && argc == 5) {
    command.row = PeerRow::tx;
    const auto bytes = parse_count(argv[3]);
    const auto block = parse_count(argv[4]);
    if (!bytes || !block) {
      return std::nullopt;
    }
    command.bytes = *bytes;
    command.block = *block;
    return command;
  }
  // An rx or tx with the wrong number of arguments also gets this far; with exactly three it fails
  // at the last else below.
  if (argc != 3) {
    return std::nullopt;
  }
  if (row == "delay") {
    command.row = PeerRow::delay;
  } else if (row == "idle") {
    command.row = PeerRow::idle;
  } else if (row == "hangup") {
    command.row = PeerRow::hangup;
  } else {
    return std::nullopt;
  }
  return command;
}

}  // namespace bench

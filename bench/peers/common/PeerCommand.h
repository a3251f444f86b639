// What the harness asks of one peer process: which row to play and on which device. Every peer
// program (and the pyserial script) takes the same command line:
//
//   <peer> rx <device> <bytes>          count bytes delivered to the receive handler
//   <peer> tx <device> <bytes> <block>  send bytes in blocks of <block>
//   <peer> delay <device>               deliver each burst after a 250 ms quiet line
//   <peer> idle <device>                open, arm reads and event waits, do nothing
//   <peer> hangup <device>              open, arm reads, report when the far end goes away
//   <peer> ports <seconds> <device>...  open every device at once, all serviced by one thread of
//                                       the peer's own, and count what reaches the handlers
//                                       while the far ends stream (see PeerReport's `ports`)
//
// and answers on standard output with the lines PeerReport writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bench {

enum class PeerRow { rx, tx, delay, idle, hangup, ports };

struct PeerCommand {
  PeerRow row = PeerRow::idle;
  std::string device;                // the first of `devices`
  std::vector<std::string> devices;  // ports: every device; the others: the one
  std::size_t bytes = 0;
  std::size_t block = 0;
  int seconds = 0;  // ports: the measured window, after the first byte and a warm-up

  // ports: how long the peer lets every port get under way before its window opens.
  static constexpr int warm_up_ms = 500;

  // The inter-byte time-out every peer uses in the delay row, the component's read interval.
  static constexpr int interval_ms = 250;

  static std::optional<PeerCommand> parse(int argc, char** argv);
};

}  // namespace bench

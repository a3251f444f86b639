// The lines a peer process writes on standard output, one event each, flushed at once so the
// harness sees them when they happen. Times are MonotonicClock nanoseconds taken by the caller
// where the event happened (in the receive handler, not when the line is written).
//
//   ready                      the port is open and reads (and event waits) are pending
//   refused <why>              the library would not open or set up the device
//   done <ns> <sum>            rx: the last of the bytes reached the handler; sum of all bytes
//   start <ns>                 tx: the first block is about to be handed over
//   rx <count> <ns>            delay: the handler got <count> bytes
//   hangup <ns> <how>          the library told its user the far end is gone
//   streaming <ns>             ports: the first byte reached a handler; the warm-up starts
//   ports <bytes> <ns> <cpu_ns> <threads> <calls> <threads_at_start>
//                              ports: over the window, the bytes delivered to the handlers of
//                              all ports, its wall time, the process's CPU time (all threads),
//                              the process's threads at its end, the handler calls, and the
//                              threads at its start (fewer at the end: a worker gave up)
//   error <why>                anything else that went wrong
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bench {

class PeerReport {
 public:
  static void ready();
  static void refused(std::string_view why);
  static void done(std::int64_t ns, std::uint64_t sum);
  static void start(std::int64_t ns);
  static void received(std::size_t count, std::int64_t ns);
  static void hangup(std::int64_t ns, std::string_view how);
  static void error(std::string_view why);
  static void streaming(std::int64_t ns);
  static void ports(std::uint64_t bytes, std::int64_t ns, std::int64_t cpu_ns, int threads,
                    std::uint64_t calls, int threads_at_start);

 private:
  static void line(std::string_view text);
};

}  // namespace bench

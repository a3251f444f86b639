// What the tests of unit SerialLink share: a watchdog, a private COM port map, pseudo-terminal
// pairs, a pump for the calling thread's message queue, the process's resource counts
// (descriptors, threads, Win32 handles), and a look at the component's private state.
#pragma once

#include <windows.h>

#include "comm/SerialLink.h"
#include "support/SerialLinkInternals.h"
#include "common/message_pump.h"
#include "common/port_map.h"
#include "common/process_counts.h"
#include "common/pty_pair.h"
#include "common/watchdog.h"
#include "common/whole_file.h"

#include <chrono>
#include <functional>
#include <string>

namespace commtest {

using namespace std::chrono_literals;

using Watchdog = quorvant::test::Watchdog;

// The private COM port map and the pseudo-terminal pair every layer's tests use: the map names
// its folder in QUORVANT_PORTS while it lives, the test keeps the pair's master (the far end of
// the line) and the component opens the slave through the map.
using PortMap = quorvant::test::PortMap;
using PtyPair = quorvant::test::PtyPair;

// The owner's pump (common/message_pump.h), under the names the component's tests use.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return quorvant::test::pump_until(done, timeout);
}
inline void PumpPending() {
  quorvant::test::dispatch_pending();
}

// Open file descriptors and threads of this process (common/process_counts.h).
inline int OpenDescriptorCount() {
  return quorvant::test::open_descriptor_count();
}
inline int ThreadCount() {
  return quorvant::test::thread_count();
}
// Handles open in the Win32 layer, process-wide. Events and thread handles hold no descriptor, so
// only this shows a stop event, a worker's events or a thread handle left open.
long HandleCount();

// The whole file, bytes as they are; empty when it cannot be read.
using quorvant::test::read_whole_file;

}  // namespace commtest

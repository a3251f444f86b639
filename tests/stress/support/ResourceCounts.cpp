#include "ResourceCounts.h"

#include <win32ext.h>

#include "support/CommTestSupport.h"

#include <thread>

namespace stress {

namespace {

// ThreadSanitizer's runtime starts a helper thread of its own when the process creates its first
// thread. Start it before the first count, so that it is not taken for a thread the code under
// test left behind.
void start_runtime_helper_threads() {
  static const bool started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started;
}

}  // namespace

ResourceCounts ResourceCounts::now() {
  start_runtime_helper_threads();
  // The directory listing of /proc/self/fd holds one descriptor of its own while it runs.
  return {commtest::OpenDescriptorCount() - 1, commtest::ThreadCount(),
          win32ext::local_blocks_outstanding()};
}

ResourceCounts ResourceCounts::settle_to(const ResourceCounts& start,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ResourceCounts counts = now();
  while (!counts.within(start) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    counts = now();
  }
  return counts;
}

std::ostream& operator<<(std::ostream& out, const ResourceCounts& counts) {
  return out << counts.descriptors << " descriptors, " << counts.threads << " threads, "
             << counts.local_blocks << " local blocks";
}

}  // namespace stress

#include "ResourceCounts.h"

#include <win32ext/observation.h>

#include "common/process_counts.h"
#include "common/wait_until.h"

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
  return {quorvant::test::open_descriptor_count(), quorvant::test::thread_count(),
          win32ext::local_blocks_outstanding()};
}

ResourceCounts ResourceCounts::settle_to(const ResourceCounts& start,
                                         std::chrono::milliseconds timeout) {
  ResourceCounts counts;
  // The caller compares the counts it is given, so the wait's own result adds nothing.
  (void)quorvant::test::wait_until(
      [&] {
        counts = now();
        return counts.within(start);
      },
      timeout);
  return counts;
}

std::ostream& operator<<(std::ostream& out, const ResourceCounts& counts) {
  return out << counts.descriptors << " descriptors, " << counts.threads << " threads, "
             << counts.local_blocks << " local blocks";
}

}  // namespace stress

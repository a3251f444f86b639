// Epochs as time stamps. The domain's epoch only grows; a thread entering its outermost guard
// announces the epoch it read in its own record (0 while outside any guard), and each retire
// moves the epoch on and tags the reference with the new value. A reference tagged e can be
// dropped once every record reads 0 or at least e: a thread that announced e or later entered
// after the object was unlinked (the announcement and the unlinking are ordered by sequentially
// consistent operations on both sides), so it cannot have found it.
#include "kernel/reclaim.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "immortal.h"

namespace win32::kernel {

namespace reclaim_detail {

constinit std::atomic<std::uint64_t> g_epoch{1};
constinit std::atomic<bool> g_pending{false};
constinit thread_local Record* t_record = nullptr;
constinit thread_local int t_depth = 0;

namespace {

struct Domain {
  std::atomic<Record*> records{nullptr};
  std::mutex retired_mutex;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const void>>> retired;
};

Domain& domain() {
  static Immortal<Domain> instance;
  return instance.get();
}

// Gives the thread's record back when the thread ends.
struct Releaser {
  Releaser() = default;
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  ~Releaser() {
    if (t_record != nullptr)
      t_record->in_use.store(false, std::memory_order_release);
    t_record = nullptr;
  }
};

}  // namespace

Record* attach() {
  static thread_local Releaser releaser;
  Domain& d = domain();
  for (Record* r = d.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
    bool free = false;
    if (!r->in_use.load(std::memory_order_relaxed) &&
        r->in_use.compare_exchange_strong(free, true, std::memory_order_acq_rel)) {
      t_record = r;
      return r;
    }
  }
  auto* r = new Record;  // never freed: another thread may be reading the list
  r->next = d.records.load(std::memory_order_relaxed);
  while (!d.records.compare_exchange_weak(r->next, r, std::memory_order_acq_rel)) {
  }
  t_record = r;
  return r;
}

namespace {

// The oldest epoch a thread inside a guard announced, or the maximum when no thread is inside one.
std::uint64_t oldest_reader(Domain& d) {
  std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
  for (Record* r = d.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
    const std::uint64_t e = r->epoch.load(std::memory_order_seq_cst);
    if (e != 0 && e < oldest)
      oldest = e;
  }
  return oldest;
}

}  // namespace

void reclaim() {
  Domain& d = domain();
  std::vector<std::shared_ptr<const void>> free_now;
  {
    std::unique_lock hold(d.retired_mutex, std::try_to_lock);
    if (!hold.owns_lock())
      return;  // whoever holds it reclaims
    const std::uint64_t oldest = oldest_reader(d);
    std::erase_if(d.retired, [&](auto& entry) {
      if (entry.first > oldest)
        return false;
      free_now.push_back(std::move(entry.second));
      return true;
    });
    g_pending.store(!d.retired.empty(), std::memory_order_relaxed);
  }
  // Destructors run here, without the domain's lock: one may close descriptors or join a thread.
}

}  // namespace reclaim_detail

void retire(std::shared_ptr<const void> owner) {
  using namespace reclaim_detail;
  Domain& d = domain();
  {
    std::lock_guard hold(d.retired_mutex);
    const std::uint64_t tag = g_epoch.fetch_add(1, std::memory_order_seq_cst) + 1;
    d.retired.emplace_back(tag, std::move(owner));
    g_pending.store(true, std::memory_order_relaxed);
  }
  if (t_depth == 0)
    reclaim();
}

}  // namespace win32::kernel

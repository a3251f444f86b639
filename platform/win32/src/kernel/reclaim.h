// Safe reclamation for the layer's look-ups that take no lock: the handle table and the window
// registry hand out plain pointers to what a handle names, and a concurrent close must not free
// the object under a caller that is still using it.
//
// A thread reads such pointers only inside a ReadGuard. Whoever unlinks an object from its table
// (CloseHandle, DestroyWindow) first makes it unreachable for new look-ups, then retires its last
// owning reference here; the reference is dropped once every guard that could have seen the
// object is gone: at once when no other thread is inside a guard (the usual case), otherwise
// when the last of those guards ends or at a later retire. A guard costs the calling thread a
// store to its own record and no shared write; it must never be held across a sleep (a blocking
// wait takes a std::shared_ptr to what it waits on and leaves its guard first).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace win32::kernel {

namespace reclaim_detail {

// One per thread that ever took a guard; handed on to a later thread once its owner has ended.
struct Record {
  std::atomic<std::uint64_t> epoch{0};  // 0 while its thread is outside any guard
  std::atomic<bool> in_use{true};
  Record* next = nullptr;  // constant once the record is in the list
};

// Constant-initialised, so a guard reads them without an initialisation check.
extern constinit std::atomic<std::uint64_t> g_epoch;
extern constinit std::atomic<bool> g_pending;  // something retired still waits for its guards
extern constinit thread_local Record* t_record;
extern constinit thread_local int t_depth;

Record* attach();
void reclaim();

}  // namespace reclaim_detail

class ReadGuard {
 public:
  // Whether the guard, when it is the thread's outermost one, may run the destructors of objects
  // it was the last to hold back. Only the guards of the Win32 surface do: a guard taken inside
  // the layer (an engine setting an event under its own lock) must not run a destructor there.
  enum class OnLeave { kKeep, kReclaim };

  explicit ReadGuard(OnLeave on_leave = OnLeave::kKeep) : on_leave_(on_leave) {
    using namespace reclaim_detail;
    if (t_depth++ != 0)
      return;
    Record* r = t_record != nullptr ? t_record : attach();
    r->epoch.store(g_epoch.load(std::memory_order_relaxed), std::memory_order_seq_cst);
  }
  ~ReadGuard() {
    using namespace reclaim_detail;
    if (--t_depth != 0)
      return;
    t_record->epoch.store(0, std::memory_order_release);
    if (on_leave_ == OnLeave::kReclaim && g_pending.load(std::memory_order_relaxed))
      reclaim();
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  OnLeave on_leave_;
};

// Drops `owner` once no guard that began before this call is alive; possibly right here, so call
// it without holding any lock of the layer.
void retire(std::shared_ptr<const void> owner);

}  // namespace win32::kernel

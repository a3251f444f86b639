// An event object: manual reset (stays signalled until reset, releases every waiter) or auto
// reset (releases exactly one waiter, then resets itself). Its state is one atomic flag: setting
// or resetting it with nobody waiting takes no lock and makes no system call.
#pragma once

#include "kernel/object.h"

namespace win32::kernel {

class Event final : public Object {
 public:
  Event(bool manual_reset, bool initially_signalled)
      : manual_reset_(manual_reset), signalled_(initially_signalled) {}

  bool is_waitable() const override { return true; }
  bool try_acquire() override {
    if (manual_reset_)
      return signalled_.load(std::memory_order_seq_cst);
    // Look before the exchange: a wait that finds it reset leaves the flag's cache line alone.
    return signalled_.load(std::memory_order_relaxed) &&
           signalled_.exchange(false, std::memory_order_seq_cst);
  }

  void set() {
    // Sequentially consistent, against a waiter that registers and then looks (see object.h).
    signalled_.store(true, std::memory_order_seq_cst);
    notify_waiters();
  }
  // Resetting never ends a wait, so it needs no ordering against waiters.
  void reset() { signalled_.store(false, std::memory_order_release); }

 private:
  const bool manual_reset_;
  std::atomic<bool> signalled_;
};

}  // namespace win32::kernel

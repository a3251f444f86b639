// An event object: manual reset (stays signalled until reset, releases every waiter) or auto
// reset (releases exactly one waiter, then resets itself). Its state is a flag under the
// object's mutex.
#pragma once

#include "kernel/object.h"

namespace win32::kernel {

class Event final : public Object {
 public:
  Event(bool manual_reset, bool initially_signalled)
      : manual_reset_(manual_reset), signalled_(initially_signalled) {}

  bool is_waitable() const override { return true; }

  void set() {
    std::lock_guard guard(mutex());
    signalled_ = true;
    wake_waiters();
  }
  // Resetting never ends a wait.
  void reset() {
    std::lock_guard guard(mutex());
    signalled_ = false;
  }

 private:
  bool acquire() override {
    if (!signalled_)
      return false;
    if (!manual_reset_)
      signalled_ = false;
    return true;
  }

  const bool manual_reset_;
  bool signalled_;  // guarded by mutex()
};

}  // namespace win32::kernel

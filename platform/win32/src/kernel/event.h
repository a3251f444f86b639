// An event object: manual reset (stays signalled until reset, releases every waiter) or auto
// reset (releases exactly one waiter, then resets itself).
#pragma once

#include "kernel/object.h"

namespace win32::kernel {

class Event final : public Object {
 public:
  Event(bool manual_reset, bool initially_signalled)
      : manual_reset_(manual_reset), signalled_(initially_signalled) {}

  bool is_waitable() const override { return true; }
  bool is_signalled() const override { return signalled_; }
  void on_wait_satisfied() override;

  // Both take the kernel lock themselves.
  void set();
  void reset();

 private:
  const bool manual_reset_;
  bool signalled_;  // guarded by the kernel lock
};

}  // namespace win32::kernel

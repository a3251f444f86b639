#include "kernel/thread_state.h"

#include "posix/system.h"

namespace win32::kernel {

namespace {
thread_local std::shared_ptr<ThreadState> t_state;
}  // namespace

std::shared_ptr<ThreadState> ThreadState::current_shared() {
  if (!t_state)
    t_state = std::make_shared<ThreadState>(sys::current_thread_id());
  return t_state;
}

ThreadState& ThreadState::current() {
  return *current_shared();
}

}  // namespace win32::kernel

#include "kernel/thread_object.h"

#include <algorithm>
#include <condition_variable>

#include "posix/system.h"

namespace win32::kernel {

namespace {

// Win32 priorities as nice offsets from the thread's starting value. Raising a thread's
// priority (a lower nice) needs privileges most users lack; the request is then kept only.
// Windows' levels within a process are one scheduling priority apart (HIGHEST two above NORMAL,
// TIME_CRITICAL and IDLE at the ends of the class), and a ready thread of a higher level runs
// before any of a lower one. Nice has no strict order, only weights (about 1.25 times per step):
// five steps a level (about 3 times the share per level, HIGHEST about 9 times NORMAL's) keeps
// the order and lets a raised thread have most of a contended processor, yet never all of it, so
// the mapping is milder than Windows, not harsher. A milder one (one step a level) changed
// neither how often a 64-port stream filled its owner's queue nor its cost per MiB.
int nice_offset(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
      return 19;
    case THREAD_PRIORITY_LOWEST:
      return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
      return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL:
      return -5;
    case THREAD_PRIORITY_HIGHEST:
      return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
      return -20;
    default:
      return 0;
  }
}

}  // namespace

bool ThreadObject::start(std::shared_ptr<ThreadObject> self, std::size_t stack_size) {
  auto launch = std::make_unique<std::shared_ptr<ThreadObject>>(std::move(self));
  auto started = sys::start_thread(&ThreadObject::entry, launch.get(), stack_size);
  if (!started) {
    sys::report_failure("CreateThread", started);
    sys::fail_with(started);
    return false;
  }
  launch.release();  // now owned by the new thread
  std::unique_lock hold(mutex());
  changed_.wait(hold, [this] { return state_ != nullptr; });
  return true;
}

void* ThreadObject::entry(void* argument) {
  std::shared_ptr<ThreadObject> self;
  {
    std::unique_ptr<std::shared_ptr<ThreadObject>> launch(
        static_cast<std::shared_ptr<ThreadObject>*>(argument));
    self = std::move(*launch);
  }
  self->run();
  return nullptr;
}

void ThreadObject::run() {
  auto state = ThreadState::current_shared();
  const auto nice = sys::thread_nice(state->id());
  {
    std::unique_lock hold(mutex());
    base_nice_ = nice ? nice.value() : 0;
    state_ = state;
    changed_.notify_all();
    changed_.wait(hold, [&] { return suspend_count_ == 0 || state->terminated(); });
    if (state->terminated()) {
      // Terminated before it ever ran: there is no code of the caller's to keep away from.
      hold.unlock();
      state->end();
      return;
    }
  }
  const DWORD exit_code = routine_(parameter_);
  finish(exit_code);
}

void ThreadObject::finish(DWORD exit_code) {
  // The queue goes before the handle is signalled, so that whoever waited for the end sees a
  // thread that no longer takes messages.
  state_->end();
  std::lock_guard guard(mutex());
  if (ended_)
    return;  // TerminateThread came first; its exit code stands
  exit_code_ = exit_code;
  ended_ = true;
  wake_waiters();
}

DWORD ThreadObject::resume() {
  std::lock_guard guard(mutex());
  const DWORD previous = suspend_count_;
  if (suspend_count_ > 0 && --suspend_count_ == 0)
    changed_.notify_all();
  return previous;
}

DWORD ThreadObject::exit_code() const {
  std::lock_guard guard(mutex());
  return exit_code_;
}

void ThreadObject::terminate(DWORD exit_code) {
  {
    std::lock_guard guard(mutex());
    if (ended_)
      return;
    state_->mark_terminated();
    exit_code_ = exit_code;
    ended_ = true;
    changed_.notify_all();  // a thread still suspended
    wake_waiters();
  }
  state_->wake();  // a thread in a wait of the layer
  state_->interrupt();
  state_->end();
}

int ThreadObject::priority() const {
  std::lock_guard guard(mutex());
  return priority_;
}

bool ThreadObject::priority_applied() const {
  std::lock_guard guard(mutex());
  return priority_applied_;
}

bool ThreadObject::set_priority(int priority) {
  int nice = 0;
  {
    std::lock_guard guard(mutex());
    nice = std::clamp(base_nice_ + nice_offset(priority), -20, 19);
  }
  const bool applied = sys::set_thread_nice(state_->id(), nice).ok();
  std::lock_guard guard(mutex());
  priority_ = priority;
  priority_applied_ = applied;
  return applied;
}

}  // namespace win32::kernel

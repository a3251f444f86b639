#include "kernel/thread_state.h"

#include "posix/system.h"

namespace win32::kernel {

namespace {

// The calling thread's state, as a plain thread-local that costs no initialisation check to read.
thread_local ThreadState* t_current = nullptr;

// Ends the thread for the layer when its thread-local storage goes, for threads that never
// passed through CreateThread (the main thread, std::thread).
class Holder {
 public:
  Holder() = default;
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    t_current = nullptr;
    if (state)
      state->end();
  }
  std::shared_ptr<ThreadState> state;
};

thread_local Holder t_holder;

}  // namespace

std::shared_ptr<ThreadState> ThreadState::current_shared() {
  if (!t_holder.state) {
    t_holder.state = std::make_shared<ThreadState>(sys::current_thread_id());
    t_current = t_holder.state.get();
  }
  return t_holder.state;
}

ThreadState& ThreadState::current() {
  if (t_current != nullptr)
    return *t_current;
  return *current_shared();
}

std::uint64_t ThreadState::wake_count() const {
  std::lock_guard guard(sleep_mutex_);
  return wake_count_;
}

void ThreadState::sleep(std::uint64_t seen,
                        std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock hold(sleep_mutex_);
  const auto woken = [&] { return wake_count_ != seen; };
  if (until) {
    sleep_.wait_until(hold, *until, woken);
  } else {
    sleep_.wait(hold, woken);
  }
}

void ThreadState::wake() {
  std::lock_guard guard(sleep_mutex_);
  ++wake_count_;
  sleep_.notify_all();
}

void ThreadState::set_interrupt(std::function<void()> interrupt) {
  std::lock_guard guard(interrupt_mutex_);
  interrupt_ = std::move(interrupt);
}

void ThreadState::interrupt() {
  // Run unlocked: it takes the sleeper's own lock, which the sleeper may hold while it clears.
  std::function<void()> wake_sleeper;
  {
    std::lock_guard guard(interrupt_mutex_);
    wake_sleeper = interrupt_;
  }
  if (wake_sleeper)
    wake_sleeper();
}

void ThreadState::at_end(std::function<void()> hook) {
  {
    std::lock_guard guard(end_mutex_);
    if (!ended_) {
      end_hooks_.push_back(std::move(hook));
      return;
    }
  }
  hook();
}

void ThreadState::end() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard guard(end_mutex_);
    if (ended_)
      return;
    ended_ = true;
    hooks.swap(end_hooks_);
  }
  for (auto& hook : hooks)
    hook();
}

}  // namespace win32::kernel

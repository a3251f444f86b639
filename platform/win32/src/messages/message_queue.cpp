/*
 * Keeps a thread's posted messages, quit request and timers, and decides what its owner gets next
 * and when its wait ends. Posting and quitting change the state under the mutex, bring the eventfd
 * into line and wake waiters; take() then picks from the same state. Timer ticks are not stored: a
 * tick exists only as a due time that take() turns into a message. set_wait() has to come before a
 * wait, since signalled() and signal_deadline() judge by the mask and filter it left.
 */
#include "messages/message_queue.h"

#include <algorithm>

namespace win32::messages {

namespace {

// Not constexpr, as a reinterpret_cast cannot appear in a constant expression.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

constexpr DWORD kPostedInput = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;

}  // namespace

MSG make_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  msg.time = GetTickCount();
  return msg;
}

bool Filter::matches(HWND message_hwnd, UINT message) const {
  if (hwnd == kThreadMessagesOnly) {
    if (message_hwnd != nullptr)
      return false;
  } else if (hwnd != nullptr && hwnd != message_hwnd) {
    return false;
  }
  // Only 0, 0 means all numbers: 0x113 to 0x113 lets just WM_TIMER through, while a minimum of 5
  // with a maximum of 0 matches nothing.
  if (min == 0 && max == 0)
    return true;
  return message >= min && message <= max;
}

bool MessageQueue::has_posted(const Filter& filter) const {
  return std::any_of(posted_.begin(), posted_.end(),
                     [&](const MSG& msg) { return filter.matches(msg.hwnd, msg.message); });
}

std::size_t MessageQueue::due_timer(const Filter& filter, Clock::time_point now) const {
  std::size_t earliest = timers_.size();
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    const Timer& timer = timers_[i];
    if (timer.due > now || !filter.matches(timer.hwnd, WM_TIMER))
      continue;
    // Strictly earlier, so of two timers due at the same moment the one stored first wins.
    if (earliest == timers_.size() || timer.due < timers_[earliest].due)
      earliest = i;
  }
  return earliest;
}

// Takes no lock itself, unlike signal_deadline(), so mutex() must already be held.
bool MessageQueue::acquire() {
  return signalled();
}

bool MessageQueue::signalled() const {
  // A quit counts whatever the filter, as it does in take(). The test is on what the queue holds,
  // not on what is new, so a message left by an earlier peek ends the wait at once.
  if ((wake_mask_ & kPostedInput) != 0 && (quit_pending_ || has_posted(wait_filter_)))
    return true;
  return (wake_mask_ & QS_TIMER) != 0 && due_timer(wait_filter_, Clock::now()) < timers_.size();
}

std::optional<MessageQueue::Clock::time_point> MessageQueue::signal_deadline() const {
  std::lock_guard guard(mutex());
  if ((wake_mask_ & QS_TIMER) == 0)
    return std::nullopt;
  std::optional<Clock::time_point> earliest;
  for (const Timer& timer : timers_) {
    if (!wait_filter_.matches(timer.hwnd, WM_TIMER))
      continue;
    if (!earliest || timer.due < *earliest)
      earliest = timer.due;
  }
  return earliest;
}

void MessageQueue::set_wait(DWORD wake_mask, const Filter& filter) {
  std::lock_guard guard(mutex());
  wake_mask_ = wake_mask;
  wait_filter_ = filter;
}

DWORD MessageQueue::post(const MSG& message) {
  std::lock_guard guard(mutex());
  if (closed_)
    return ERROR_INVALID_THREAD_ID;
  if (posted_.size() >= kPostLimit)
    return ERROR_NOT_ENOUGH_QUOTA;
  posted_.push_back(message);
  update_wake_fd();
  wake_waiters();
  return ERROR_SUCCESS;
}

void MessageQueue::post_quit(int exit_code) {
  std::lock_guard guard(mutex());
  if (closed_)
    return;
  // A flag rather than a queued message: a second call before it is taken only replaces the exit
  // code, and kPostLimit does not apply.
  quit_pending_ = true;
  quit_code_ = exit_code;
  update_wake_fd();
  wake_waiters();
}

std::optional<MSG> MessageQueue::take(const Filter& filter, bool remove) {
  std::lock_guard guard(mutex());
  auto posted = std::find_if(posted_.begin(), posted_.end(),
                             [&](const MSG& msg) { return filter.matches(msg.hwnd, msg.message); });
  if (posted != posted_.end()) {
    const MSG msg = *posted;
    if (remove) {
      // A deque moves the shorter side, so the usual case (the oldest message) moves nothing.
      posted_.erase(posted);
      update_wake_fd();
    }
    return msg;
  }
  // The quit request is seen whatever the filter, once the posted messages are gone.
  if (quit_pending_) {
    if (remove) {
      quit_pending_ = false;
      update_wake_fd();
    }
    // Posted messages that the filter rejects do not hold the quit back. Without `remove` it stays
    // pending and is returned again.
    return make_message(nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0);
  }
  if (timers_.empty())
    return std::nullopt;
  const Clock::time_point now = Clock::now();
  if (const std::size_t due = due_timer(filter, now); due < timers_.size()) {
    // With an interval of 100 ms, a tick due at 1000 and taken at 1350 is next due at 1450. A mere
    // peek leaves the timer due.
    Timer& timer = timers_[due];
    const MSG msg =
        make_message(timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc));
    // The next tick counts from this one: late ticks are not made up, they never pile up.
    if (remove)
      timer.due = now + timer.interval;
    return msg;
  }
  return std::nullopt;
}

void MessageQueue::set_timer(HWND hwnd, UINT_PTR id, UINT interval_ms, TIMERPROC proc) {
  const Clock::duration interval = std::chrono::milliseconds(interval_ms);
  const Clock::time_point due = Clock::now() + interval;
  std::lock_guard guard(mutex());
  auto found = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) {
    return timer.hwnd == hwnd && timer.id == id;
  });
  if (found != timers_.end()) {
    *found = Timer{hwnd, id, interval, proc, due};
  } else {
    timers_.push_back(Timer{hwnd, id, interval, proc, due});
  }
  wake_waiters();  // a waiting owner sleeps until the new deadline at the latest
}

bool MessageQueue::kill_timer(HWND hwnd, UINT_PTR id) {
  // A tick that is due but not yet taken goes with its timer, as nothing of it is in posted_.
  std::lock_guard guard(mutex());
  return std::erase_if(
             timers_, [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; }) > 0;
}

void MessageQueue::kill_timers_of(HWND hwnd) {
  std::lock_guard guard(mutex());
  std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd; });
}

std::optional<MessageQueue::Clock::duration> MessageQueue::next_timer_due() const {
  std::lock_guard guard(mutex());
  std::optional<Clock::time_point> earliest;
  for (const Timer& timer : timers_) {
    if (!earliest || timer.due < *earliest)
      earliest = timer.due;
  }
  if (!earliest)
    return std::nullopt;
  // An overdue timer gives zero: one due 30 ms ago yields 0, not -30.
  return std::max(Clock::duration::zero(), *earliest - Clock::now());
}

int MessageQueue::wake_fd() {
  std::lock_guard guard(mutex());
  if (!wake_fd_.valid()) {
    auto made = sys::make_eventfd();
    if (!made) {
      sys::report_failure("queue_wake_fd", made);
      return -1;
    }
    wake_fd_.reset(made.value());
    wake_fd_readable_ = false;
    update_wake_fd();  // for what was queued before the descriptor existed
  }
  return wake_fd_.get();
}

void MessageQueue::update_wake_fd() {
  if (!wake_fd_.valid())
    return;
  const bool input = !posted_.empty() || quit_pending_;
  // Only a change between no input and some reaches the descriptor: three posts to an empty queue
  // signal it once, and taking the last of them drains it.
  if (input == wake_fd_readable_)
    return;
  // A failed write or read is reported and otherwise left: the loop watching the descriptor
  // still pumps the queue at its next wake, and the next change of the queue tries again.
  if (input) {
    if (auto signalled = sys::signal_eventfd(wake_fd_.get()); !signalled) {
      sys::report_failure("queue_wake_fd", signalled);
      return;
    }
  } else if (auto drained = sys::drain_eventfd(wake_fd_.get()); !drained) {
    sys::report_failure("queue_wake_fd", drained);
    return;
  }
  wake_fd_readable_ = input;
}

void MessageQueue::close() {
  std::lock_guard guard(mutex());
  closed_ = true;
  posted_.clear();
  quit_pending_ = false;
  timers_.clear();
  // Comes after the clearing, so that it finds no input and drains a descriptor that was readable.
  update_wake_fd();
}

}  // namespace win32::messages

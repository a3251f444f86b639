#include "messages/message_queue.h"

#include <algorithm>

namespace win32::messages {

namespace {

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
    if (earliest == timers_.size() || timer.due < timers_[earliest].due)
      earliest = i;
  }
  return earliest;
}

bool MessageQueue::acquire() {
  std::lock_guard guard(mutex_);
  take_inbox();
  // The wait registered before this look: a post that claimed its place before it is waited for
  // here, every later one sees the registration and notifies.
  if (inbox_.arriving())
    take_inbox();
  return signalled();
}

void MessageQueue::notify_waiters() {
  std::lock_guard guard(mutex());
  wake_waiters();
}

bool MessageQueue::signalled() const {
  if ((wake_mask_ & kPostedInput) != 0 && (quit_pending_ || has_posted(wait_filter_)))
    return true;
  return (wake_mask_ & QS_TIMER) != 0 && due_timer(wait_filter_, Clock::now()) < timers_.size();
}

std::optional<MessageQueue::Clock::time_point> MessageQueue::signal_deadline() const {
  std::lock_guard guard(mutex_);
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
  std::lock_guard guard(mutex_);
  wake_mask_ = wake_mask;
  wait_filter_ = filter;
}

DWORD MessageQueue::post(const MSG& message) {
  switch (inbox_.push(message)) {
    case Inbox::Pushed::kQueued:
      break;
    case Inbox::Pushed::kQueuedAfterQuiet:
      // The owner let the descriptor go quiet with nothing queued: this message is what makes it
      // readable again.
      // The owner may by now have taken it and gone quiet again: the note tells it to look.
      if (auto signalled =
              sys::signal_eventfd(wake_fd_for_posters_.load(std::memory_order_relaxed));
          !signalled)
        sys::report_failure("queue_wake_fd", signalled);
      wake_fd_poked_.store(true, std::memory_order_release);
      break;
    case Inbox::Pushed::kFull:
      return ERROR_NOT_ENOUGH_QUOTA;
    case Inbox::Pushed::kClosed:
      return ERROR_INVALID_THREAD_ID;
  }
  notify_waiters();
  return ERROR_SUCCESS;
}

void MessageQueue::post_quit(int exit_code) {
  {
    std::lock_guard guard(mutex_);
    if (closed_)
      return;
    quit_pending_ = true;
    quit_code_ = exit_code;
    update_wake_fd();
  }
  notify_waiters();
}

void MessageQueue::take_inbox() {
  if (inbox_.take_all(posted_) > 0)
    note_input();
}

void MessageQueue::remove_posted(std::size_t index) {
  // A deque moves the shorter side, so the usual case (the oldest message) moves nothing.
  posted_.erase(posted_.begin() + static_cast<std::ptrdiff_t>(index));
  inbox_.gone(1);
}

std::optional<MSG> MessageQueue::take(const Filter& filter, bool remove) {
  // The owner polling an empty queue takes no lock and writes nothing the posters read.
  if (inbox_.empty() && !may_have_input_.load(std::memory_order_acquire) &&
      !wake_fd_poked_.load(std::memory_order_relaxed))
    return std::nullopt;
  std::lock_guard guard(mutex_);
  std::optional<MSG> found = take_front(filter, remove);
  if (!found) {
    take_inbox();
    found = find(filter, remove);
  }
  update_wake_fd();
  return found;
}

std::optional<MSG> MessageQueue::take_front(const Filter& filter, bool remove) {
  // With nothing left over in posted_, the inbox's oldest message is the queue's oldest: taken
  // from its cell, it need not pass through posted_.
  if (!posted_.empty())
    return std::nullopt;
  const MSG* front = inbox_.front();
  if (front == nullptr || !filter.matches(front->hwnd, front->message))
    return std::nullopt;
  const MSG msg = *front;
  if (remove)
    inbox_.pop_front();
  return msg;
}

std::optional<MSG> MessageQueue::find(const Filter& filter, bool remove) {
  auto posted = std::find_if(posted_.begin(), posted_.end(),
                             [&](const MSG& msg) { return filter.matches(msg.hwnd, msg.message); });
  if (posted != posted_.end()) {
    const MSG msg = *posted;
    if (remove)
      remove_posted(static_cast<std::size_t>(posted - posted_.begin()));
    return msg;
  }
  // The quit request is seen whatever the filter, once the posted messages are gone.
  if (quit_pending_) {
    if (remove)
      quit_pending_ = false;
    return make_message(nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0);
  }
  if (timers_.empty())
    return std::nullopt;
  const Clock::time_point now = Clock::now();
  if (const std::size_t due = due_timer(filter, now); due < timers_.size()) {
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
  {
    std::lock_guard guard(mutex_);
    auto found = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) {
      return timer.hwnd == hwnd && timer.id == id;
    });
    if (found != timers_.end()) {
      *found = Timer{hwnd, id, interval, proc, due};
    } else {
      timers_.push_back(Timer{hwnd, id, interval, proc, due});
    }
    note_input();
  }
  notify_waiters();  // a waiting owner sleeps until the new deadline at the latest
}

bool MessageQueue::kill_timer(HWND hwnd, UINT_PTR id) {
  std::lock_guard guard(mutex_);
  const bool killed = std::erase_if(timers_, [&](const Timer& timer) {
                        return timer.hwnd == hwnd && timer.id == id;
                      }) > 0;
  note_input();
  return killed;
}

void MessageQueue::kill_timers_of(HWND hwnd) {
  std::lock_guard guard(mutex_);
  std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd; });
  note_input();
}

std::optional<MessageQueue::Clock::duration> MessageQueue::next_timer_due() const {
  std::lock_guard guard(mutex_);
  std::optional<Clock::time_point> earliest;
  for (const Timer& timer : timers_) {
    if (!earliest || timer.due < *earliest)
      earliest = timer.due;
  }
  if (!earliest)
    return std::nullopt;
  return std::max(Clock::duration::zero(), *earliest - Clock::now());
}

int MessageQueue::wake_fd() {
  std::lock_guard guard(mutex_);
  if (!wake_fd_.valid()) {
    auto made = sys::make_eventfd();
    if (!made) {
      sys::report_failure("queue_wake_fd", made);
      return -1;
    }
    wake_fd_.reset(made.value());
    wake_fd_readable_ = false;
    wake_fd_for_posters_.store(wake_fd_.get(), std::memory_order_relaxed);
    take_inbox();  // what came before the posters could see the descriptor
    update_wake_fd();
  }
  return wake_fd_.get();
}

void MessageQueue::note_input() {
  may_have_input_.store(!posted_.empty() || quit_pending_ || !timers_.empty(),
                        std::memory_order_release);
}

void MessageQueue::update_wake_fd() {
  note_input();
  if (!wake_fd_.valid())
    return;
  if (wake_fd_poked_.load(std::memory_order_acquire) &&
      wake_fd_poked_.exchange(false, std::memory_order_acquire))
    wake_fd_readable_ = true;
  const bool want = !posted_.empty() || !inbox_.empty() || quit_pending_;
  if (want) {
    if (wake_fd_quiet_) {
      inbox_.unquiet();
      wake_fd_quiet_ = false;
    }
    if (!wake_fd_readable_ && sys::signal_eventfd(wake_fd_.get()))
      wake_fd_readable_ = true;
    return;
  }
  if (wake_fd_quiet_ && !wake_fd_readable_)
    return;
  if (wake_fd_readable_) {
    if (!sys::drain_eventfd(wake_fd_.get()))
      return;
    wake_fd_readable_ = false;
  }
  wake_fd_quiet_ = true;
  // A post that came before quiet() did not signal: the descriptor is made readable for it here.
  if (!inbox_.quiet()) {
    inbox_.unquiet();
    wake_fd_quiet_ = false;
    if (sys::signal_eventfd(wake_fd_.get()))
      wake_fd_readable_ = true;
  }
}

void MessageQueue::close() {
  std::lock_guard guard(mutex_);
  closed_ = true;
  inbox_.close();
  inbox_.gone(posted_.size());
  posted_.clear();
  quit_pending_ = false;
  timers_.clear();
  update_wake_fd();
}

}  // namespace win32::messages

// A thread's message queue: posted messages in posting order, a pending quit, and the thread's
// timers, whose WM_TIMER is made up only when no posted message waits (so posted messages always
// go first), at most one pending tick per timer.
//
// A post takes no lock: it lands in the queue's inbox (messages/inbox.h), from which the owner
// takes it, under the queue's lock, straight from its cell or by way of its own list. Everything
// else (the owner's list, the quit, the timers, what the owner's wait counts as input) is under
// that lock, which posters never take, so an owner polling its queue and the threads posting to it
// do not meet on a lock. The queue is a waitable object of the kernel so that GetMessageA and
// MsgWaitForMultipleObjects sleep in the same wait as any handle. Only the owner thread takes
// messages out and waits on the queue; any thread may post.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/object.h"
#include "messages/inbox.h"
#include "posix/unique_fd.h"

namespace win32::messages {

// Which messages a call wants: a window (null: any, with thread messages; HWND(-1): thread
// messages only) and a range of message numbers (0, 0: all).
struct Filter {
  HWND hwnd = nullptr;
  UINT min = 0;
  UINT max = 0;
  bool matches(HWND message_hwnd, UINT message) const;
};

// A message as posted now. Its time stamp is the tick count, as Windows stamps it (GetMessageTime
// is that clock, whose resolution is the system timer's): a post pays for no fine clock reading.
MSG make_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

class MessageQueue final : public kernel::Object {
 public:
  using Clock = std::chrono::steady_clock;
  // Win32's limit of posted messages per queue; a post beyond it fails with
  // ERROR_NOT_ENOUGH_QUOTA, so a flood cannot eat the process's memory.
  static constexpr std::size_t kPostLimit = 10000;

  explicit MessageQueue(DWORD owner) : owner_(owner) {}

  DWORD owner() const { return owner_; }

  bool is_waitable() const override { return true; }
  std::optional<Clock::time_point> signal_deadline() const override;

  // What the owner's next wait on the queue counts as input: a QS_ mask and a filter.
  void set_wait(DWORD wake_mask, const Filter& filter);

  // The error to report, or ERROR_SUCCESS once queued.
  DWORD post(const MSG& message);
  void post_quit(int exit_code);
  // The first message the filter lets through, removed when `remove`: posted messages in order,
  // then the quit request, then the earliest due timer tick.
  std::optional<MSG> take(const Filter& filter, bool remove);

  // Timers: one per (window, id); setting an existing one restarts it.
  void set_timer(HWND hwnd, UINT_PTR id, UINT interval_ms, TIMERPROC proc);
  bool kill_timer(HWND hwnd, UINT_PTR id);
  void kill_timers_of(HWND hwnd);
  std::optional<Clock::duration> next_timer_due() const;

  // The descriptor readable while posted messages or a quit wait; made on first request.
  int wake_fd();

  // The owner ended: posts fail from now on, everything queued is dropped.
  void close();

 private:
  // Input of the owner's wait mask that its filter lets through; taking it removes nothing.
  bool acquire() override;
  // Wakes the owner if it waits on the queue.
  void notify_waiters();

  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    Clock::duration interval;
    TIMERPROC proc;
    Clock::time_point due;
  };

  // With mutex_ held, all of these.
  // Moves what the inbox holds to the end of posted_.
  void take_inbox();
  // Removes posted_[index], the message taken out of the queue.
  void remove_posted(std::size_t index);
  bool has_posted(const Filter& filter) const;
  // take() when the message to take is the inbox's oldest, else nullopt.
  std::optional<MSG> take_front(const Filter& filter, bool remove);
  // take() once the inbox is in posted_.
  std::optional<MSG> find(const Filter& filter, bool remove);
  // The index of the earliest due timer the filter lets through, or timers_.size().
  std::size_t due_timer(const Filter& filter, Clock::time_point now) const;
  // Also notes whether there may be input (note_input), which every change of it must do.
  void update_wake_fd();
  void note_input();
  bool signalled() const;

  const DWORD owner_;

  Inbox inbox_{kPostLimit};

  mutable std::mutex mutex_;
  // Posted messages out of the inbox, oldest first: those a filter passed over, and what a look
  // at the whole queue (a wait's) moved out.
  std::deque<MSG> posted_;
  bool quit_pending_ = false;
  int quit_code_ = 0;
  std::vector<Timer> timers_;
  DWORD wake_mask_ = QS_ALLINPUT;
  Filter wait_filter_;
  sys::UniqueFd wake_fd_;
  // Whether wake_fd_ may be readable (a post after inbox_.quiet() signals it on its own).
  bool wake_fd_readable_ = false;
  bool wake_fd_quiet_ = false;  // inbox_.quiet() called, unquiet() not yet
  // wake_fd_ once it exists (it lives as long as the queue), for posters to signal.
  std::atomic<int> wake_fd_for_posters_{-1};
  // A poster signalled wake_fd_ (after inbox_.quiet()); the owner has yet to account for it.
  std::atomic<bool> wake_fd_poked_{false};
  bool closed_ = false;
  // posted_, a quit or a timer: written under mutex_, read by take() without it.
  std::atomic<bool> may_have_input_{false};
};

}  // namespace win32::messages

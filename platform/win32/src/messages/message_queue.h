// A thread's message queue: posted messages in posting order, a pending quit, and the thread's
// timers, whose WM_TIMER is made up only when no posted message waits (so posted messages always
// go first), at most one pending tick per timer.
//
// All of it is under the queue's one mutex (the kernel object's), taken by posters and by the
// owner alike. The queue is a waitable object of the kernel so that GetMessageA and
// MsgWaitForMultipleObjects sleep in the same wait as any handle; another event loop watches its
// eventfd instead, which is readable while the queue holds posted messages or a quit. Only the
// owner thread takes messages out and waits on the queue; any thread may post.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "kernel/object.h"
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
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    Clock::duration interval;
    TIMERPROC proc;
    Clock::time_point due;
  };

  // With mutex() held, all of these.
  bool has_posted(const Filter& filter) const;
  // The index of the earliest due timer the filter lets through, or timers_.size().
  std::size_t due_timer(const Filter& filter, Clock::time_point now) const;
  // Makes the eventfd readable when the queue holds posted messages or a quit, and empties it
  // when it holds neither; every change of either calls it.
  void update_wake_fd();
  bool signalled() const;

  const DWORD owner_;

  // Guarded by mutex().
  std::deque<MSG> posted_;  // oldest first
  bool quit_pending_ = false;
  int quit_code_ = 0;
  std::vector<Timer> timers_;
  DWORD wake_mask_ = QS_ALLINPUT;
  Filter wait_filter_;
  sys::UniqueFd wake_fd_;
  bool wake_fd_readable_ = false;  // signalled and not drained since
  bool closed_ = false;
};

}  // namespace win32::messages

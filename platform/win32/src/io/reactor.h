// The one I/O thread of the process's serial ports: an epoll set holding every open device's
// descriptor, and one deadline per port (its read interval and total time-outs, its write
// totals, its next look at the output queue for EV_TXEMPTY, whatever its device has due), so
// that an open port costs no thread of its own and an idle one no CPU: the thread sleeps without
// a time-out while no port has a deadline.
//
// The reactor knows nothing of Win32. A client (a port's engine, SerialFile) is given turns on
// the reactor's thread: when its descriptor is ready, when its deadline has come, and when it
// asked for one (wake). Each turn ends with what the client wants watched next (Arming), which
// the reactor applies to the epoll set and the deadline set. One client's hang-up or failure is
// that client's alone: its descriptor leaves the set, the others go on.
//
// Threads: the thread starts with the first client and ends when the last one is removed, taking
// its epoll set and eventfd with it. Every member may be called from any thread. wake() may be
// called with any lock held: it takes only the reactor's own lock, under which the reactor never
// takes another (it never calls a client with it held). A client is served on one thread at a
// time, never after remove() has returned for it, and remove() waits for a turn in progress.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "posix/system.h"
#include "posix/unique_fd.h"

namespace win32::io {

using Clock = std::chrono::steady_clock;

class Reactor {
 public:
  using Token = std::uint64_t;  // names a client from add() to remove(); never 0, never reused

  // What a client wants watched until its next turn.
  struct Arming {
    int fd = -1;  // the descriptor, or -1 for none (a device without one, or one gone away)
    bool input = false;
    bool output = false;
    std::optional<Clock::time_point> deadline;  // a turn at (or soon after) this moment
  };

  // Why a turn was given: what the descriptor said since the last one. All false: a deadline
  // came or the client asked (wake).
  struct Ready {
    bool input = false;
    bool output = false;
    bool hung_up = false;  // a hang-up or an error on the descriptor
    int failed = 0;        // an errno: the descriptor can no longer be watched
  };

  class Client {
   public:
    // One turn, on the reactor's thread. The client's own lock is its own to take.
    virtual Arming serve(const Ready& ready) = 0;

   protected:
    ~Client() = default;
  };

  // The process's reactor, which lives as long as the process.
  static Reactor& instance();

  Reactor() = default;
  ~Reactor();  // removes what is left and ends the thread
  Reactor(const Reactor&) = delete;
  Reactor& operator=(const Reactor&) = delete;

  // Takes on a client, starting the thread if it is the first; its first turn comes with its
  // first wake(). Fails with the errno of the call that could not make the thread, the epoll set
  // or the eventfd.
  [[nodiscard]] sys::Result<Token> add(Client& client);
  // Once this returns the client is not being served and never will be again. The last client
  // out ends the thread (except when it is removed from inside a turn, on the thread itself,
  // which then stays, idle, for the next client).
  void remove(Token token);
  // Asks for a turn of the client, soon. A token already removed is ignored.
  void wake(Token token);

  // The reactor's thread is running (tests, and the report of what an open port costs).
  bool running() const;

 private:
  struct Registration {
    Client* client = nullptr;
    Ready ready;          // gathered for its next turn
    bool queued = false;  // in queue_ for a turn
    bool serving = false;
    int fd = -1;  // as the epoll set holds it
    std::uint32_t events = 0;
    std::optional<Clock::time_point> deadline;  // as deadlines_ holds it
  };
  using Deadline = std::pair<Clock::time_point, Token>;

  // Each of these runs with mutex_ held.
  void queue(Token token, Registration& r);
  void apply(Token token, Registration& r, const Arming& arming);
  void disarm(Token token, Registration& r);
  void take_due(Clock::time_point now);
  int timeout_ms(Clock::time_point now) const;
  // Makes a sleeping thread look round; true when the eventfd would not take the wake and the
  // caller is to make sure by interrupting the thread (make_sure_woken, without the lock).
  bool rouse();

  void make_sure_woken();
  void stop();
  void run();

  mutable std::mutex mutex_;
  std::condition_variable served_;  // a turn ended: remove() waits for one in progress
  std::unordered_map<Token, Registration> clients_;
  std::set<Deadline> deadlines_;
  std::vector<Token> queue_;  // clients wanting a turn, in the order they asked
  Token last_token_ = 0;
  bool sleeping_ = false;   // the thread is in (or on its way into) epoll_wait
  bool signalled_ = false;  // the eventfd has been written since it last woke
  bool stop_ = false;
  bool wake_fd_watched_ = false;  // the eventfd is in the epoll set
  int failures_reported_ = 0;

  // Serialises starting and ending the thread, so that a client added while the last one is on
  // its way out waits for that thread to be gone and starts a new one. Taken before mutex_.
  std::mutex lifecycle_;
  std::thread thread_;
  std::thread::id thread_id_;  // guarded by mutex_
  // Made by the first add() before the thread starts, closed after it has been joined.
  sys::UniqueFd epoll_fd_;
  sys::UniqueFd wake_fd_;

  // A wake the eventfd would not take (it failed): from then on the thread sleeps at most a few
  // milliseconds at a time, and a sleep it chose before is ended by a signal, sent again until it
  // has left that sleep (a signal just before it enters epoll_wait is missed). polling_ is set
  // before wake_lost_ is read, and wake_lost_ before polling_ is looked at: either that sleep is
  // bounded or it is interrupted.
  std::atomic<bool> wake_lost_{false};
  std::atomic<bool> polling_{false};
  std::atomic<std::uint64_t> polls_{0};
  // thread_'s handle while it may be interrupted. A leaf lock, taken with or without mutex_.
  std::mutex interrupt_mutex_;
  std::thread::native_handle_type native_{};
};

}  // namespace win32::io

#include "io/reactor.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "immortal.h"
#include "posix/epoll.h"
#include "posix/system.h"

namespace win32::io {

namespace {

// While a wake may have been lost, the thread looks round this often instead of sleeping until
// something it watches happens.
constexpr int kLostWakePollMs = 10;
// The eventfd's epoll data; clients' tokens start at 1.
constexpr Reactor::Token kWakeToken = 0;

std::uint32_t epoll_events(const Reactor::Arming& arming) {
  return (arming.input ? EPOLLIN : 0u) | (arming.output ? EPOLLOUT : 0u);
}

}  // namespace

Reactor& Reactor::instance() {
  // Never destroyed: a port still open when the process ends keeps its turns to the last.
  static Immortal<Reactor> reactor;
  return reactor.get();
}

Reactor::~Reactor() {
  std::vector<Token> tokens;
  {
    std::lock_guard guard(mutex_);
    for (const auto& [token, r] : clients_)
      tokens.push_back(token);
  }
  for (const Token token : tokens)
    remove(token);
  std::lock_guard life(lifecycle_);
  if (thread_.joinable())
    stop();
}

bool Reactor::running() const {
  std::lock_guard guard(mutex_);
  return thread_id_ != std::thread::id{};
}

sys::Result<Reactor::Token> Reactor::add(Client& client) {
  std::lock_guard life(lifecycle_);
  std::unique_lock lock(mutex_);
  if (thread_id_ == std::thread::id{}) {
    auto epoll_fd = sys::make_epoll();
    if (!epoll_fd)
      return sys::Result<Token>::failure(epoll_fd.call(), epoll_fd.error());
    sys::UniqueFd epoll(epoll_fd.value());
    auto wake_fd = sys::make_eventfd();
    if (!wake_fd)
      return sys::Result<Token>::failure(wake_fd.call(), wake_fd.error());
    sys::UniqueFd wake(wake_fd.value());
    if (auto added = sys::epoll_add(epoll.get(), wake.get(), EPOLLIN, kWakeToken); !added)
      return sys::Result<Token>::failure(added.call(), added.error());
    epoll_fd_ = std::move(epoll);
    wake_fd_ = std::move(wake);
    wake_fd_watched_ = true;
    wake_lost_.store(false);
    stop_ = false;
    sleeping_ = signalled_ = false;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      epoll_fd_.reset();
      wake_fd_.reset();
      return sys::Result<Token>::failure("pthread_create", e.code().value());
    }
    thread_id_ = thread_.get_id();
    std::lock_guard guard(interrupt_mutex_);
    native_ = thread_.native_handle();
  }
  const Token token = ++last_token_;
  clients_[token].client = &client;
  return token;
}

void Reactor::remove(Token token) {
  std::unique_lock life(lifecycle_);
  std::unique_lock lock(mutex_);
  const bool on_thread = std::this_thread::get_id() == thread_id_;
  // From inside a turn of its own the turn is the caller's; any other turn is waited for.
  if (!on_thread) {
    served_.wait(lock, [&] {
      const auto found = clients_.find(token);
      return found == clients_.end() || !found->second.serving;
    });
  }
  const auto found = clients_.find(token);
  if (found == clients_.end())
    return;
  disarm(token, found->second);
  clients_.erase(found);
  if (!clients_.empty() || on_thread)
    return;
  lock.unlock();
  stop();
}

// With lifecycle_ held: no client is left, and none can come until the thread is gone.
void Reactor::stop() {
  bool interrupt = false;
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
    interrupt = rouse();
  }
  if (interrupt)
    make_sure_woken();
  {
    std::lock_guard guard(interrupt_mutex_);
    native_ = {};  // from here on its handle may be gone
  }
  thread_.join();
  std::lock_guard guard(mutex_);
  thread_id_ = {};
  epoll_fd_.reset();
  wake_fd_.reset();
  queue_.clear();
}

void Reactor::wake(Token token) {
  bool interrupt = false;
  {
    std::lock_guard guard(mutex_);
    const auto found = clients_.find(token);
    if (found == clients_.end())
      return;
    queue(token, found->second);
    interrupt = rouse();
  }
  if (interrupt)
    make_sure_woken();
}

void Reactor::queue(Token token, Registration& r) {
  if (r.queued)
    return;
  r.queued = true;
  queue_.push_back(token);
}

// A thread that is not asleep looks at queue_ before it next sleeps, and one that has been
// signalled already will: only the first wake of a sleep writes the eventfd. A full counter is
// already a pending wake, and the wrapper takes that (EAGAIN) as success.
bool Reactor::rouse() {
  if (!sleeping_ || signalled_)
    return false;
  signalled_ = true;
  const sys::Status woken = sys::signal_eventfd(wake_fd_.get());
  if (woken)
    return false;
  if (!wake_lost_.exchange(true))
    sys::report_failure("serial I/O thread wake", woken);
  return true;
}

// Without mutex_: the thread leaves a sleep by a signal without needing the lock (polling_).
void Reactor::make_sure_woken() {
  const auto polls = polls_.load();
  while (polling_.load() && polls_.load() == polls) {
    {
      std::lock_guard guard(interrupt_mutex_);
      if (native_ == std::thread::native_handle_type{})
        return;
      sys::ignore_result(sys::interrupt_blocking_call(native_),
                         "fails only once the thread has ended, which then needs no wake");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---- Arming ----------------------------------------------------------------------------------

void Reactor::apply(Token token, Registration& r, const Arming& arming) {
  const std::uint32_t events = epoll_events(arming);
  if (arming.fd != r.fd) {
    disarm(token, r);
    if (arming.fd >= 0) {
      if (const sys::Status added = sys::epoll_add(epoll_fd_.get(), arming.fd, events, token);
          !added) {
        r.ready.failed = added.error();
        queue(token, r);
      } else {
        r.fd = arming.fd;
        r.events = events;
      }
    }
  } else if (r.fd >= 0 && events != r.events) {
    if (const sys::Status changed = sys::epoll_modify(epoll_fd_.get(), r.fd, events, token);
        !changed) {
      r.ready.failed = changed.error();
      queue(token, r);
    } else {
      r.events = events;
    }
  }
  if (arming.deadline != r.deadline) {
    if (r.deadline)
      deadlines_.erase({*r.deadline, token});
    r.deadline = arming.deadline;
    if (r.deadline)
      deadlines_.insert({*r.deadline, token});
  }
}

void Reactor::disarm(Token token, Registration& r) {
  if (r.fd >= 0) {
    sys::ignore_result(sys::epoll_remove(epoll_fd_.get(), r.fd),
                       "a descriptor that cannot leave the set is closed next, which takes it out");
    r.fd = -1;
    r.events = 0;
  }
  if (r.deadline) {
    deadlines_.erase({*r.deadline, token});
    r.deadline.reset();
  }
}

void Reactor::take_due(Clock::time_point now) {
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    const Token token = deadlines_.begin()->second;
    deadlines_.erase(deadlines_.begin());
    Registration& r = clients_.at(token);
    r.deadline.reset();
    queue(token, r);
  }
}

int Reactor::timeout_ms(Clock::time_point now) const {
  int timeout = -1;
  if (!deadlines_.empty()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadlines_.begin()->first - now).count();
    timeout = static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
  }
  return timeout;
}

// ---- The thread ------------------------------------------------------------------------------

void Reactor::run() {
  std::array<epoll_event, 64> ready{};
  std::vector<Token> turns;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    take_due(Clock::now());
    // Turns already asked for are served after a look at the descriptors that does not sleep.
    int timeout = queue_.empty() ? timeout_ms(Clock::now()) : 0;
    if (wake_lost_.load() && wake_fd_watched_) {
      // A counter that could not be drained would end every sleep at once: it is left out.
      sys::ignore_result(sys::epoll_remove(epoll_fd_.get(), wake_fd_.get()),
                         "the eventfd is no longer relied on: sleeps are bounded instead");
      wake_fd_watched_ = false;
    }
    sleeping_ = timeout != 0;
    lock.unlock();
    polling_.store(true);
    if (wake_lost_.load() && (timeout < 0 || timeout > kLostWakePollMs))
      timeout = kLostWakePollMs;
    const auto count =
        sys::epoll_wait_for(epoll_fd_.get(), ready.data(), static_cast<int>(ready.size()), timeout);
    polls_.fetch_add(1);
    polling_.store(false);
    lock.lock();
    sleeping_ = false;
    signalled_ = false;
    if (!count) {
      // Nothing the set holds can be watched: every client is told, and goes on without it.
      if (failures_reported_++ == 0)
        sys::report_failure("serial I/O thread", count);
      for (auto& [token, r] : clients_) {
        if (r.fd >= 0) {
          r.ready.failed = count.error();
          queue(token, r);
        }
      }
    }
    for (int i = 0; count && i < count.value(); ++i) {
      const epoll_event& e = ready[static_cast<std::size_t>(i)];
      if (e.data.u64 == kWakeToken) {
        if (const sys::Status drained = sys::drain_eventfd(wake_fd_.get()); !drained) {
          if (!wake_lost_.exchange(true))
            sys::report_failure("serial I/O thread wake", drained);
        }
        continue;
      }
      const auto found = clients_.find(e.data.u64);
      if (found == clients_.end())
        continue;  // removed since the set said so
      Registration& r = found->second;
      r.ready.input = r.ready.input || (e.events & EPOLLIN) != 0;
      r.ready.output = r.ready.output || (e.events & EPOLLOUT) != 0;
      r.ready.hung_up = r.ready.hung_up || (e.events & (EPOLLHUP | EPOLLERR)) != 0;
      queue(e.data.u64, r);
    }
    turns.swap(queue_);
    for (const Token token : turns) {
      auto found = clients_.find(token);
      if (found == clients_.end())
        continue;
      Registration& r = found->second;
      r.queued = false;
      r.serving = true;
      const Ready why = std::exchange(r.ready, Ready{});
      Client& client = *r.client;
      lock.unlock();
      const Arming arming = client.serve(why);
      lock.lock();
      // Only a remove() made inside the turn itself can have taken the client away meanwhile:
      // any other waits for the turn to end.
      found = clients_.find(token);
      if (found == clients_.end())
        continue;
      found->second.serving = false;
      apply(token, found->second, arming);
      served_.notify_all();
    }
    turns.clear();
  }
}

}  // namespace win32::io

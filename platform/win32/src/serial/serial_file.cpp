#include "serial/serial_file.h"

#include <algorithm>
#include <system_error>

#include "kernel/thread_state.h"
#include "posix/system.h"
#include "posix/terminal.h"
#include "serial/serial_file_parts.h"

namespace win32::serial {

namespace {

// While a wake may have been lost, the I/O thread looks round this often instead of sleeping
// until something it polls happens.
constexpr int kLostWakePollMs = 10;

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The code of a device whose far end went away without an errno to tell (a hang-up).
DWORD hangup_error() {
  return sys::win32_error_from_errno(ENXIO);
}

}  // namespace

std::shared_ptr<SerialFile> SerialFile::start(std::unique_ptr<Device> device, const DCB& initial,
                                              bool overlapped) {
  auto wake_fd = sys::make_eventfd();
  if (!wake_fd) {
    sys::fail_with(wake_fd);
    return nullptr;
  }
  std::shared_ptr<SerialFile> file(new SerialFile(std::move(device), initial, overlapped));
  file->wake_fd_.reset(wake_fd.value());
  file->device_->attach([raw = file.get()] { raw->wake(); });
  try {
    file->thread_ = std::thread([raw = file.get()] { raw->run(); });
    std::lock_guard guard(file->interrupt_mutex_);
    file->io_thread_ = file->thread_.native_handle();
  } catch (const std::system_error&) {
    file->on_close();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return file;
}

SerialFile::SerialFile(std::unique_ptr<Device> device, const DCB& initial, bool overlapped)
    : device_(std::move(device)),
      overlapped_(overlapped),
      rules_(initial, [this](HANDLE event) { return event_closed(event); }) {}

SerialFile::~SerialFile() {
  on_close();
}

void SerialFile::on_close() {
  {
    Locked locked(*this);
    if (closed_)
      return;
    device_->call({"CloseHandle"});
    rules_.abort_all(ERROR_OPERATION_ABORTED);
    device_->pending(false, false, false);
    closed_ = true;
    stopping_ = true;
  }
  wake();
  {
    std::lock_guard guard(interrupt_mutex_);
    io_thread_ = {};  // from here on its handle may be gone
  }
  if (thread_.joinable())
    thread_.join();
  std::lock_guard guard(mutex_);
  device_->close();
}

void SerialFile::note(const char* call) {
  Locked locked(*this);
  if (!closed_)
    device_->call({call});
}

// The I/O thread sleeps on the poll set and time-out it worked out before it let go of the lock.
// A new request needs it woken only when those no longer cover it: waking it for nothing costs a
// context switch and a turn of the lock per request. An I/O thread that is not asleep is waiting
// for the lock, and works both out again before it sleeps. A sleeping one with a device without a
// descriptor is always woken, since what it has to do next is the device's own to say.
void SerialFile::wake_if_poll_stale() {
  if (!poll_.asleep)
    return;
  if (poll_.device_fd >= 0 && !wake_lost_.load()) {
    const auto deadline = next_deadline();
    const bool covered = (device_poll_events() & ~poll_.events) == 0 &&
                         (!deadline || (poll_.deadline && *poll_.deadline <= *deadline));
    if (covered)
      return;
  }
  wake();
}

short SerialFile::device_poll_events() const {
  const PortRules::Interest interest = rules_.interest();
  short events = 0;
  if (interest.input)
    events |= POLLIN;
  if (interest.output)
    events |= POLLOUT;
  return events;
}

// A full counter already means a pending wake, and the wrapper takes that (EAGAIN) as success.
// Any other failure must not strand a request. From then on the I/O thread sleeps at most
// kLostWakePollMs at a time (wake_lost_); a sleep it chose before is ended by a signal (which
// ends poll() with nothing ready, so it works its poll set out again), sent again until the
// thread has left that poll, since a signal that comes just before it enters poll() is missed.
// The thread does not need the engine's lock to leave a poll it is in (polling_), so this may run
// with the lock held. An eventfd that poll() reports broken leads to the same bounded sleeps.
void SerialFile::wake() {
  if (!wake_fd_.valid())
    return;  // start() failed before the engine had a thread to wake
  const sys::Status woken = sys::signal_eventfd(wake_fd_.get());
  if (woken)
    return;
  if (!wake_lost_.exchange(true))
    sys::report_failure("serial I/O thread wake", woken);
  // wake_lost_ is set before polling_ is looked at, and run() sets polling_ before it looks at
  // wake_lost_: either that poll is bounded, or it is interrupted here.
  const auto polls = polls_.load();
  while (polling_.load() && polls_.load() == polls) {
    interrupt_io_thread();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The layer's interrupting signal ends any blocking call of the thread, not only a modem wait.
void SerialFile::interrupt_io_thread() {
  std::lock_guard guard(interrupt_mutex_);
  if (io_thread_ == std::thread::native_handle_type{})
    return;
  sys::ignore_result(sys::interrupt_modem_wait(io_thread_),
                     "fails only once the I/O thread has ended, which then needs no wake");
}

// ---- Starting requests -----------------------------------------------------------------------

DWORD SerialFile::unusable() const {
  if (closed_)
    return ERROR_INVALID_HANDLE;
  return rules_.gone();
}

DWORD SerialFile::refuse(DWORD device_error, bool event_wait) {
  if (const DWORD error = unusable())
    return error;
  if (device_error != 0)
    return device_error;
  if (rules_.error_abort() && !event_wait)
    return ERROR_OPERATION_ABORTED;
  return 0;
}

BOOL SerialFile::read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"ReadFile", size});
  if (done != nullptr)
    *done = 0;
  if (const DWORD error = refuse(device_error, false))
    return fail(error);
  if (buffer == nullptr && size != 0)
    return fail(ERROR_INVALID_PARAMETER);
  auto request = std::make_shared<PortRequest>(PortRequest::Kind::kRead, overlapped);
  request->read_to = static_cast<char*>(buffer);
  request->size = size;
  begin(request);
  rules_.start_read(request);
  return submit(locked, request, done);
}

BOOL SerialFile::write(const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"WriteFile", size});
  if (done != nullptr)
    *done = 0;
  if (const DWORD error = refuse(device_error, false))
    return fail(error);
  if (data == nullptr && size != 0)
    return fail(ERROR_INVALID_PARAMETER);
  auto request = std::make_shared<PortRequest>(PortRequest::Kind::kWrite, overlapped);
  request->write_from = static_cast<const char*>(data);
  request->size = size;
  begin(request);
  rules_.start_write(request);
  return submit(locked, request, done);
}

BOOL SerialFile::wait_event(DWORD* event_word, OVERLAPPED* overlapped) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"WaitCommEvent"});
  if (const DWORD error = refuse(device_error, true))
    return fail(error);
  if (event_word == nullptr || rules_.waiting())
    return fail(ERROR_INVALID_PARAMETER);
  // A completion the device forces needs no mask; a real wait with an empty mask would never end.
  // What the device has to say is asked for first, so a forced word armed before the call ends
  // the wait in it.
  auto request = std::make_shared<PortRequest>(PortRequest::Kind::kWait, overlapped);
  request->event_word = event_word;
  begin(request);
  rules_.start_wait(request);
  service(Clock::now());
  if (const DWORD error = rules_.settle_wait(request))
    return fail(error);
  return submit(locked, request, nullptr);
}

// A request starts: its OVERLAPPED says pending (PortRequest) and its event is reset, before
// anything can finish it. A stale event handle is the caller's to find out about: Windows does
// not fail the request for it, so reset_event's answer is not wanted here.
void SerialFile::begin(const RequestPtr& request) {
  if (request->event != nullptr)
    (void)kernel::reset_event(request->event);
}

// Runs the new request as far as it goes now; returns as Win32 does for a request that ended at
// once, went pending (overlapped), or was waited for (synchronous).
BOOL SerialFile::submit(Locked& locked, const RequestPtr& request, DWORD* done) {
  OVERLAPPED* overlapped = request->overlapped;
  const auto now = Clock::now();
  service(now);
  // What the device already holds may finish the read now, without a round through the I/O
  // thread (which would see it a moment later anyway).
  if (!request->finished && request->kind == PortRequest::Kind::kRead && rules_.gone() == 0 &&
      device_->poll_fd() >= 0) {
    take_input(now);
  }
  if (!request->finished) {
    wake_if_poll_stale();
    if (overlapped_ && overlapped != nullptr)
      return fail(ERROR_IO_PENDING);
    if (!wait_finished(locked, request))
      return fail(ERROR_OPERATION_ABORTED);  // never seen: the caller parks
  }
  if (done != nullptr)
    *done = request->done;
  if (request->error != 0)
    return fail(request->error);
  return TRUE;
}

// TerminateThread must end this sleep as it ends the kernel's waits; the caller then parks.
bool SerialFile::wait_finished(Locked& locked, const RequestPtr& request) {
  kernel::ThreadState& self = kernel::ThreadState::current();
  self.set_interrupt([this] {
    std::lock_guard guard(mutex_);
    finished_.notify_all();
  });
  // Requests this thread's call ended meanwhile are known to their own waiters before it sleeps.
  if (rules_.take_ended())
    finished_.notify_all();
  finished_.wait(locked.lock(), [&] { return request->announced || kernel::is_terminated(); });
  self.set_interrupt({});
  return request->finished;
}

BOOL SerialFile::overlapped_result(OVERLAPPED* overlapped, DWORD* done, BOOL wait) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"GetOverlappedResult", static_cast<DWORD>(wait)});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (overlapped == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  if (device_error != 0)
    return fail(device_error);
  const RequestPtr pending = rules_.find(overlapped);
  if (pending != nullptr) {
    if (!wait)
      return fail(ERROR_IO_INCOMPLETE);
    if (!wait_finished(locked, pending))
      return fail(ERROR_OPERATION_ABORTED);  // never seen: the caller parks
    if (pending->orphaned)
      return fail(ERROR_OPERATION_ABORTED);  // its event was closed: nothing was written
  } else if (load_status(overlapped) == STATUS_PENDING) {
    // Not a request of this handle: Win32 would wait on its event, which nothing will set.
    return fail(wait ? ERROR_INVALID_PARAMETER : ERROR_IO_INCOMPLETE);
  }
  const ULONG_PTR status = load_status(overlapped);
  if (done != nullptr)
    *done = static_cast<DWORD>(overlapped->InternalHigh);
  if (status != 0)
    return fail(static_cast<DWORD>(status & ~kFailedStatus));
  return TRUE;
}

// ---- Ending requests -------------------------------------------------------------------------

bool SerialFile::event_closed(HANDLE event) const {
  return kernel::lookup(event) == nullptr;
}

BOOL SerialFile::cancel_io() {
  Locked locked(*this);
  const DWORD device_error = device_->call({"CancelIo"});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (device_error != 0)
    return fail(device_error);
  rules_.cancel(std::this_thread::get_id());
  service(Clock::now());
  wake();
  return TRUE;
}

// ---- The engine ------------------------------------------------------------------------------

void SerialFile::service(Clock::time_point now) {
  if (closed_)
    return;
  if (rules_.gone() == 0 && device_->poll_fd() < 0)
    take_input(now);
  if (rules_.gone() == 0) {
    if (const DWORD events = device_->take_line_events())
      rules_.line_events(events);
  }
  rules_.advance(now);
  while (const auto out = rules_.output(now))
    rules_.taken(device_->send(out->data, out->size), now);
  look_at_output_queue(now);
}

void SerialFile::take_input(Clock::time_point now) {
  rules_.received(device_->receive(rules_.input_room(), rules_.dcb()), now);
}

void SerialFile::look_at_output_queue(Clock::time_point now) {
  while (const auto again = rules_.tx_look(now))
    rules_.tx_queue(device_->output_queue(), now, *again);
}

std::optional<Clock::time_point> SerialFile::next_deadline() const {
  std::optional<Clock::time_point> next = rules_.next_deadline();
  if (const auto due = device_->next_due(); due && (!next || *due < *next))
    next = due;
  return next;
}

void SerialFile::run() {
  Locked locked(*this);
  while (!stopping_) {
    Clock::time_point now = Clock::now();
    service(now);
    pollfd fds[2] = {{wake_fd_.get(), POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    const int fd = rules_.gone() == 0 ? device_->poll_fd() : -1;
    if (fd >= 0) {
      fds[1] = {fd, device_poll_events(), 0};
      count = 2;
    }
    int timeout_ms = -1;
    const auto deadline = next_deadline();
    if (deadline) {
      const auto left = std::chrono::ceil<Millis>(*deadline - now).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
    }
    poll_ = {true, fd, fds[1].events, deadline};
    locked.release();
    // Only now, as release() may take the engine's lock again to announce what ended, while a
    // lost wake's interrupts (see wake()) may wait for this poll with that lock held. Set before
    // wake_lost_ is read: either this poll is bounded or it is interrupted.
    polling_.store(true);
    if (wake_lost_.load()) {
      // A broken eventfd would end every poll at once (POLLNVAL): it is left out.
      fds[0].fd = -1;
      if (timeout_ms < 0 || timeout_ms > kLostWakePollMs)
        timeout_ms = kLostWakePollMs;
    }
    auto ready = sys::poll_fds(fds, count, timeout_ms);
    polls_.fetch_add(1);
    polling_.store(false);
    locked.relock();
    poll_.asleep = false;
    if (!ready) {
      rules_.go_away(sys::win32_error_from_errno(ready.error()));
      continue;
    }
    // A drain that fails leaves the counter readable, or the eventfd broken: either way the
    // thread must not go back to sleeping on it alone.
    if (fds[0].revents & (POLLERR | POLLNVAL)) {
      wake_lost_.store(true);
    } else if (fds[0].revents != 0) {
      if (const sys::Status drained = sys::drain_eventfd(wake_fd_.get()); !drained) {
        if (!wake_lost_.exchange(true))
          sys::report_failure("serial I/O thread wake", drained);
      }
    }
    if (count == 2 && fds[1].revents != 0 && rules_.gone() == 0) {
      now = Clock::now();
      const short revents = fds[1].revents;
      if (revents & POLLOUT)
        rules_.writable();
      if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
        take_input(now);
      // A hang-up with nothing left to read ends the device even when no read noticed it.
      if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && rules_.gone() == 0)
        rules_.go_away(hangup_error());
    }
  }
}

}  // namespace win32::serial

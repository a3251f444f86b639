#include "serial/serial_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

#include "kernel/thread_state.h"
#include "posix/system.h"
#include "posix/terminal.h"
#include "serial/serial_file_parts.h"

namespace win32::serial {

namespace {

ULONG_PTR load_status(OVERLAPPED* overlapped) {
  return std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire);
}

void store_status(OVERLAPPED* overlapped, ULONG_PTR status) {
  std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(status, std::memory_order_release);
}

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
  file->wake_fd_ = wake_fd.value();
  file->device_->attach([raw = file.get()] { raw->wake(); });
  try {
    file->thread_ = std::thread([raw = file.get()] { raw->run(); });
  } catch (const std::system_error&) {
    file->on_close();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return file;
}

SerialFile::SerialFile(std::unique_ptr<Device> device, const DCB& initial, bool overlapped)
    : device_(std::move(device)), overlapped_(overlapped), dcb_(initial) {}

SerialFile::~SerialFile() {
  on_close();
  if (wake_fd_ >= 0)
    sys::ignore_result(sys::close_fd(wake_fd_), "Linux frees the descriptor even when close fails");
}

void SerialFile::on_close() {
  {
    Locked locked(*this);
    if (closed_)
      return;
    device_->call({"CloseHandle"});
    abort_reads(ERROR_OPERATION_ABORTED);
    abort_writes(ERROR_OPERATION_ABORTED);
    abort_wait(ERROR_OPERATION_ABORTED);
    device_->pending(false, false, false);
    closed_ = true;
    stopping_ = true;
  }
  wake();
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
  if (poll_.device_fd >= 0) {
    const auto deadline = next_deadline();
    const bool covered = (device_poll_events() & ~poll_.events) == 0 &&
                         (!deadline || (poll_.deadline && *poll_.deadline <= *deadline));
    if (covered)
      return;
  }
  wake();
}

short SerialFile::device_poll_events() const {
  short events = 0;
  if (input_room() > 0)
    events |= POLLIN;
  if (write_blocked_ && !writes_.empty())
    events |= POLLOUT;
  return events;
}

void SerialFile::wake() {
  if (wake_fd_ >= 0)
    sys::ignore_result(sys::signal_eventfd(wake_fd_), "fails only if wake_fd_ is no eventfd");
}

// ---- Starting requests -----------------------------------------------------------------------

DWORD SerialFile::unusable() const {
  if (closed_)
    return ERROR_INVALID_HANDLE;
  return gone_;
}

DWORD SerialFile::refuse(DWORD device_error, bool event_wait) {
  if (const DWORD error = unusable())
    return error;
  if (device_error != 0)
    return device_error;
  if (error_abort_ && !event_wait)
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
  auto request = std::make_shared<Request>(Request::Kind::kRead);
  request->overlapped = overlapped;
  request->read_to = static_cast<char*>(buffer);
  request->size = size;
  begin(request);
  reads_.push_back(request);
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
  auto request = std::make_shared<Request>(Request::Kind::kWrite);
  request->overlapped = overlapped;
  request->write_from = static_cast<const char*>(data);
  request->size = size;
  begin(request);
  writes_.push_back(request);
  return submit(locked, request, done);
}

BOOL SerialFile::wait_event(DWORD* event_word, OVERLAPPED* overlapped) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"WaitCommEvent"});
  if (const DWORD error = refuse(device_error, true))
    return fail(error);
  if (event_word == nullptr || wait_ != nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  // A completion the device forces needs no mask; a real wait with an empty mask would never end.
  // What the device has to say is asked for first, so a forced word armed before the call ends
  // the wait in it.
  auto request = std::make_shared<Request>(Request::Kind::kWait);
  request->overlapped = overlapped;
  request->event_word = event_word;
  begin(request);
  wait_ = request;
  service(Clock::now());
  if (!request->finished && mask_ == 0) {
    wait_.reset();
    if (overlapped != nullptr)
      store_status(overlapped, kFailedStatus | ERROR_INVALID_PARAMETER);
    return fail(ERROR_INVALID_PARAMETER);
  }
  return submit(locked, request, nullptr);
}

// A request starts: its OVERLAPPED says pending and its event is reset, before anything can
// finish it.
void SerialFile::begin(const RequestPtr& request) {
  OVERLAPPED* overlapped = request->overlapped;
  if (overlapped == nullptr)
    return;
  overlapped->InternalHigh = 0;
  store_status(overlapped, STATUS_PENDING);
  request->event = overlapped->hEvent;
  if (overlapped->hEvent != nullptr)
    kernel::reset_event(overlapped->hEvent);
}

// Runs the new request as far as it goes now; returns as Win32 does for a request that ended at
// once, went pending (overlapped), or was waited for (synchronous).
BOOL SerialFile::submit(Locked& locked, const RequestPtr& request, DWORD* done) {
  OVERLAPPED* overlapped = request->overlapped;
  const auto now = Clock::now();
  service(now);
  // What the device already holds may finish the read now, without a round through the I/O
  // thread (which would see it a moment later anyway).
  if (!request->finished && request->kind == Request::Kind::kRead && gone_ == 0 &&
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
  RequestPtr pending;
  for (const auto* queue : {&reads_, &writes_}) {
    for (const RequestPtr& r : *queue) {
      if (r->overlapped == overlapped)
        pending = r;
    }
  }
  if (wait_ != nullptr && wait_->overlapped == overlapped)
    pending = wait_;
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

bool SerialFile::abandoned(Request& request) {
  if (request.event == nullptr || request.orphaned)
    return request.orphaned;
  request.orphaned = kernel::lookup(request.event) == nullptr;
  return request.orphaned;
}

void SerialFile::finish(const RequestPtr& request, DWORD error) {
  request->finished = true;
  request->error = error;
  if (abandoned(*request)) {
    request->announced = true;
    finished_.notify_all();
    return;
  }
  if (request->kind == Request::Kind::kWait && error == 0) {
    *request->event_word = request->event_result;
  }
  if (OVERLAPPED* overlapped = request->overlapped) {
    overlapped->InternalHigh = request->done;
    store_status(overlapped, error == 0 ? 0 : (kFailedStatus | error));
    if (overlapped->hEvent != nullptr) {
      to_signal_.emplace_back(request, overlapped->hEvent);
      return;  // announced once the event is set
    }
  }
  request->announced = true;
  finished_.notify_all();
}

void SerialFile::abort_reads(DWORD error) {
  auto reads = std::move(reads_);
  reads_.clear();
  for (const RequestPtr& r : reads)
    finish(r, error);
}

void SerialFile::abort_writes(DWORD error) {
  auto writes = std::move(writes_);
  writes_.clear();
  for (const RequestPtr& w : writes)
    finish(w, error);
}

void SerialFile::abort_wait(DWORD error) {
  if (wait_ == nullptr)
    return;
  RequestPtr w = std::move(wait_);
  wait_.reset();
  finish(w, error);
}

// A read that already holds bytes ends with them (nothing received is lost); everything else
// fails with the device's code, and so does every later request.
void SerialFile::go_away(DWORD error) {
  if (gone_ != 0)
    return;
  gone_ = error;
  auto reads = std::move(reads_);
  reads_.clear();
  for (const RequestPtr& r : reads)
    finish(r, r->done > 0 ? 0 : error);
  abort_writes(error);
  abort_wait(error);
}

BOOL SerialFile::cancel_io() {
  Locked locked(*this);
  const DWORD device_error = device_->call({"CancelIo"});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (device_error != 0)
    return fail(device_error);
  const auto self = std::this_thread::get_id();
  auto cancel = [&](std::deque<RequestPtr>& queue) {
    std::deque<RequestPtr> kept;
    for (const RequestPtr& r : queue) {
      if (r->issuer == self) {
        finish(r, ERROR_OPERATION_ABORTED);
      } else {
        kept.push_back(r);
      }
    }
    queue.swap(kept);
  };
  if (!reads_stalled_)
    cancel(reads_);
  if (!writes_stalled_)
    cancel(writes_);
  if (wait_ != nullptr && wait_->issuer == self)
    abort_wait(ERROR_OPERATION_ABORTED);
  service(Clock::now());
  wake();
  return TRUE;
}

// ---- The engine ------------------------------------------------------------------------------

void SerialFile::service(Clock::time_point now) {
  if (closed_)
    return;
  if (gone_ == 0 && device_->poll_fd() < 0)
    take_input(now);
  if (gone_ == 0) {
    if (const DWORD events = device_->take_line_events())
      raise(events);
  }
  service_reads(now);
  service_writes(now);
  service_wait();
  if (tx_empty_check_ && now >= *tx_empty_check_) {
    tx_empty_check_.reset();
    if (writes_.empty())
      check_tx_empty(now, true);
  }
}

std::size_t SerialFile::input_room() const {
  const std::size_t limit = std::max<std::size_t>(in_queue_, 64);
  std::size_t room = input_.size() < limit ? limit - input_.size() : 0;
  if (!reads_.empty())
    room += reads_.front()->size - reads_.front()->done;
  return room;
}

void SerialFile::take_input(Clock::time_point now) {
  Received in = device_->receive(input_room(), dcb_);
  reads_stalled_ = in.reads_stalled;
  end_read_ = end_read_ || in.end_read;
  if (in.event_word)
    forced_event_ = in.event_word;
  if (!in.bytes.empty()) {
    std::string& bytes = in.bytes;
    if (dcb_.fNull)
      bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    const std::size_t room = input_room();
    if (bytes.size() > room) {
      bytes.resize(room);
      in.errors |= CE_RXOVER;
    }
    if (!bytes.empty()) {
      DWORD events = EV_RXCHAR;
      if (bytes.find(dcb_.EvtChar) != std::string::npos)
        events |= EV_RXFLAG;
      if (input_.empty())
        input_ = std::move(bytes);
      else
        input_ += bytes;
      raise(events);
      service_reads(now);
    }
  }
  if (in.events != 0)
    raise(in.events);
  if (in.errors != 0)
    add_errors(in.errors);
  if (in.gone != 0)
    go_away(in.gone);
}

void SerialFile::service_reads(Clock::time_point now) {
  if (reads_stalled_)
    return;
  while (!reads_.empty()) {
    const RequestPtr r = reads_.front();
    if (!r->begun) {
      r->begun = true;
      r->plan = plan_read(timeouts_, r->size);
      if (r->plan.total)
        r->total_deadline = now + *r->plan.total;
    }
    const std::size_t take = std::min<std::size_t>(input_.size(), r->size - r->done);
    if (take > 0 && abandoned(*r)) {
      reads_.pop_front();
      finish(r, ERROR_OPERATION_ABORTED);
      continue;
    }
    if (take > 0) {
      std::memcpy(r->read_to + r->done, input_.data(), take);
      input_.erase(0, take);
      r->done += static_cast<DWORD>(take);
      if (r->plan.interval)
        r->interval_deadline = now + *r->plan.interval;
    }
    bool end = r->done == r->size || r->plan.immediate ||
               (r->plan.return_on_first_byte && r->done > 0) ||
               (r->total_deadline && now >= *r->total_deadline) ||
               (r->interval_deadline && now >= *r->interval_deadline);
    if (!end && end_read_) {
      end = true;
      end_read_ = false;
    }
    if (!end)
      return;
    reads_.pop_front();
    finish(r, 0);
  }
}

void SerialFile::service_writes(Clock::time_point now) {
  bool sent_any = false;
  while (!writes_.empty()) {
    const RequestPtr w = writes_.front();
    if (!w->begun) {
      w->begun = true;
      if (auto total = write_total_timeout(timeouts_, w->size))
        w->total_deadline = now + *total;
    }
    bool end = w->done == w->size;
    if (!end && !write_blocked_) {
      const Sent sent = device_->send(w->write_from + w->done, w->size - w->done);
      writes_stalled_ = sent.stalled;
      if (sent.gone != 0) {
        go_away(sent.gone);
        return;
      }
      w->done += static_cast<DWORD>(sent.bytes);
      if (sent.wait_writable)
        write_blocked_ = true;
      end = w->done == w->size || sent.finish_now;
    }
    if (!end && w->total_deadline && now >= *w->total_deadline)
      end = true;
    if (!end)
      return;
    writes_.pop_front();
    sent_any = sent_any || w->done > 0;
    finish(w, 0);
  }
  if (sent_any)
    check_tx_empty(now, false);
}

// EV_TXEMPTY once the device's own output queue has drained. The device cannot say when that
// happens, so the queue is looked at again when it should have gone out at the line rate (ten
// bits a byte), and at growing intervals while it does not shrink (output held by flow control),
// never more often than every 5 ms.
void SerialFile::check_tx_empty(Clock::time_point now, bool again) {
  // Nobody can be told: no looking (a system call per write) until the mask asks for it.
  if ((mask_ & EV_TXEMPTY) == 0) {
    tx_empty_check_.reset();
    return;
  }
  const std::size_t queued = device_->output_queue();
  if (queued == 0) {
    tx_empty_delay_ = Millis(0);
    raise(EV_TXEMPTY);
    return;
  }
  const auto line_time =
      Millis(static_cast<long long>(queued) * 10'000 / std::max<DWORD>(dcb_.BaudRate, 1));
  Millis delay = std::clamp(line_time, Millis(5), Millis(1000));
  if (again && queued >= tx_empty_queued_)
    delay = std::min(Millis(1000), tx_empty_delay_ * 2);
  tx_empty_queued_ = queued;
  tx_empty_delay_ = std::max(delay, Millis(5));
  tx_empty_check_ = now + tx_empty_delay_;
}

void SerialFile::service_wait() {
  if (wait_ == nullptr)
    return;
  if (forced_event_) {
    wait_->event_result = *std::exchange(forced_event_, std::nullopt);
  } else if (history_ != 0) {
    wait_->event_result = history_;
    history_ = 0;
  } else {
    return;
  }
  RequestPtr w = std::move(wait_);
  wait_.reset();
  finish(w, 0);
}

void SerialFile::raise(DWORD events) {
  history_ |= events & mask_;
  service_wait();
}

void SerialFile::add_errors(DWORD errors) {
  errors_ |= errors;
  if (dcb_.fAbortOnError) {
    error_abort_ = true;
    abort_reads(ERROR_OPERATION_ABORTED);
    abort_writes(ERROR_OPERATION_ABORTED);
  }
}

std::optional<Clock::time_point> SerialFile::next_deadline() const {
  std::optional<Clock::time_point> next;
  auto consider = [&](const std::optional<Clock::time_point>& t) {
    if (t && (!next || *t < *next))
      next = t;
  };
  if (!reads_.empty() && !reads_stalled_) {
    consider(reads_.front()->total_deadline);
    consider(reads_.front()->interval_deadline);
  }
  if (!writes_.empty())
    consider(writes_.front()->total_deadline);
  consider(tx_empty_check_);
  consider(device_->next_due());
  return next;
}

void SerialFile::run() {
  Locked locked(*this);
  while (!stopping_) {
    Clock::time_point now = Clock::now();
    service(now);
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    const int fd = gone_ == 0 ? device_->poll_fd() : -1;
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
    auto ready = sys::poll_fds(fds, count, timeout_ms);
    locked.relock();
    poll_.asleep = false;
    if (!ready) {
      go_away(sys::win32_error_from_errno(ready.error()));
      continue;
    }
    if (fds[0].revents != 0)
      sys::ignore_result(sys::drain_eventfd(wake_fd_), "fails only if wake_fd_ is no eventfd");
    if (count == 2 && fds[1].revents != 0 && gone_ == 0) {
      now = Clock::now();
      const short revents = fds[1].revents;
      if (revents & POLLOUT)
        write_blocked_ = false;
      if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
        take_input(now);
      // A hang-up with nothing left to read ends the device even when no read noticed it.
      if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && gone_ == 0)
        go_away(hangup_error());
    }
  }
}

}  // namespace win32::serial

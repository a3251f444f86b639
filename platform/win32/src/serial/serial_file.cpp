#include "serial/serial_file.h"

#include <algorithm>
#include <system_error>

#include "kernel/thread_state.h"
#include "posix/system.h"
#include "posix/terminal.h"
#include "serial/serial_file_parts.h"
#include "serial/timeouts.h"

namespace win32::serial {

namespace {

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// What an ended request's OVERLAPPED says, as GetOverlappedResult returns it.
BOOL ended_result(OVERLAPPED* overlapped, DWORD* done) {
  const ULONG_PTR status = load_status(overlapped);
  if (done != nullptr)
    *done = static_cast<DWORD>(overlapped->InternalHigh);
  if (status != 0)
    return fail(static_cast<DWORD>(status & ~kFailedStatus));
  return TRUE;
}

// The code of a device whose far end went away without an errno to tell (a hang-up).
DWORD hangup_error() {
  return sys::win32_error_from_errno(ENXIO);
}

}  // namespace

std::shared_ptr<SerialFile> SerialFile::start(std::unique_ptr<Device> device, const DCB& initial,
                                              bool overlapped) {
  std::shared_ptr<SerialFile> file(new SerialFile(std::move(device), initial, overlapped));
  const auto token = io::Reactor::instance().add(*file);
  if (!token) {
    file->on_close();
    sys::fail_with(token);
    return nullptr;
  }
  file->token_ = token.value();
  file->device_->attach([raw = file.get()] { raw->wake(); });
  // The first turn arms the reactor with what the port is to be watched for.
  file->wake();
  return file;
}

SerialFile::SerialFile(std::unique_ptr<Device> device, const DCB& initial, bool overlapped)
    : device_(std::move(device)),
      overlapped_(overlapped),
      device_sees_calls_(device_->sees_calls()),
      device_polled_(device_->poll_fd() >= 0),
      receives_into_(device_->receives_into()),
      line_events_(device_->has_line_events()),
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
  }
  // A turn the reactor is giving this port meanwhile ends before this returns, and none follows.
  io::Reactor::instance().remove(token_);
  std::lock_guard guard(mutex_);
  device_->close();
}

void SerialFile::note(const char* call) {
  Locked locked(*this);
  if (!closed_)
    device_->call({call});
}

// The reactor watches what the port's last turn armed it for. A new request needs another turn
// only when that no longer covers it: a turn for nothing costs a context switch and a turn of the
// lock per request. A port that is not armed has a turn coming, which works it all out again. An
// armed one with a device without a descriptor always gets a turn, since what it has to do next
// is the device's own to say.
void SerialFile::wake_if_poll_stale() {
  if (!armed_.asleep)
    return;
  if (armed_.device_fd >= 0) {
    const auto deadline = next_deadline();
    const bool covered = (device_poll_events() & ~armed_.events) == 0 &&
                         (!deadline || (armed_.deadline && *armed_.deadline <= *deadline));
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

void SerialFile::wake() {
  io::Reactor::instance().wake(token_);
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
  RequestPtr request = new_request(PortRequest::Kind::kRead, overlapped);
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
  RequestPtr request = new_request(PortRequest::Kind::kWrite, overlapped);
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
  RequestPtr request = new_request(PortRequest::Kind::kWait, overlapped);
  request->event_word = event_word;
  begin(request);
  rules_.start_wait(request);
  service(Clock::now());
  if (const DWORD error = rules_.settle_wait(request))
    return fail(error);
  return submit(locked, request, nullptr);
}

RequestPtr SerialFile::new_request(PortRequest::Kind kind, OVERLAPPED* overlapped) {
  // One of each kind in flight, and one more ending, is what a port's two workers keep busy.
  constexpr std::size_t kSpares = 4;
  for (RequestPtr& spare : spares_) {
    // Nothing but this list holds it: under the lock a count of one stays one (serial_file.h).
    // The thread that set its event may have let it go just now, without the lock; its announce
    // was the last it touched of the request, and reading that (acquire) puts it before the
    // start again.
    if (spare.use_count() == 1 && spare->announced.load(std::memory_order_acquire)) {
      spare->start(kind, overlapped);
      return spare;
    }
  }
  auto request = std::make_shared<PortRequest>(kind, overlapped);
  if (spares_.size() < kSpares)
    spares_.push_back(request);
  return request;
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
  const bool reads_device =
      request->kind == PortRequest::Kind::kRead && rules_.gone() == 0 && device_polled_;
  // A read that ends at once (MAXDWORD interval, no totals) ends with every byte received, and
  // what the device holds has been: ClearCommError counts it. So it is taken before the rules
  // end the read, not left for a turn of the reactor that comes after.
  if (reads_device && plan_read(rules_.timeouts(), request->size).immediate)
    take_input(now, request.get());
  service(now);
  // What the device already holds may finish the read now, without a turn of the reactor
  // (which would see it a moment later anyway).
  if (!request->finished && reads_device)
    take_input(now, request.get());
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
template <class Known>
bool SerialFile::wait_known(Locked& locked, Known known) {
  kernel::ThreadState& self = kernel::ThreadState::current();
  self.set_interrupt([this] {
    std::lock_guard guard(mutex_);
    finished_.notify_all();
  });
  // Requests this thread's call ended meanwhile are known to their own waiters before it sleeps.
  if (rules_.take_ended())
    finished_.notify_all();
  // Counted before the first look, so that a thread announcing without the lock either is seen
  // to have done so or sees this one waiting (Locked::release).
  waiters_.fetch_add(1);
  finished_.wait(locked.lock(), [&] { return known() || kernel::is_terminated(); });
  waiters_.fetch_sub(1, std::memory_order_relaxed);
  self.set_interrupt({});
  return !kernel::is_terminated() || known();
}

bool SerialFile::wait_finished(Locked& locked, const RequestPtr& request) {
  wait_known(locked, [&] { return request->announced.load(); });
  return request->finished;
}

BOOL SerialFile::overlapped_result(OVERLAPPED* overlapped, DWORD* done, BOOL wait) {
  // A request that has ended says so in its OVERLAPPED, written before its status (release), and
  // is in none of the engine's lists: without waiting, its result needs nothing of the engine,
  // unless the device is to be told of the call. A wait still goes through the lock, and returns
  // only once the request's event is set.
  if (!wait && !device_sees_calls_ && overlapped != nullptr &&
      !closed_.load(std::memory_order_acquire)) {
    if (load_status(overlapped) != STATUS_PENDING)
      return ended_result(overlapped, done);
  }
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
  } else if (wait) {
    // It may have ended a moment ago, with its event still to be set by the thread that ended it.
    const std::uint64_t taken = signals_taken_;
    const auto announced = [&] { return signals_announced_.load() >= taken; };
    if (!announced() && !wait_known(locked, announced))
      return fail(ERROR_OPERATION_ABORTED);  // never seen: the caller parks
  }
  return ended_result(overlapped, done);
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
  // Cancelled requests only narrow what the reactor watches for.
  wake_if_poll_stale();
  return TRUE;
}

// ---- The engine ------------------------------------------------------------------------------

void SerialFile::service(Clock::time_point now) {
  if (closed_)
    return;
  if (rules_.gone() == 0 && !device_polled_)
    take_input(now);
  if (line_events_ && rules_.gone() == 0) {
    if (const DWORD events = device_->take_line_events())
      rules_.line_events(events);
  }
  rules_.advance(now);
  // With no write queued the device has nothing to be given (output() would only say so).
  if (rules_.has_writes()) {
    while (const auto out = rules_.output(now))
      rules_.taken(device_->send(out->data, out->size), now);
  }
  look_at_output_queue(now);
}

// A device that takes its bytes as they are puts them straight into the head read's buffer and
// the rules' own, with no string in between; anything else comes through Received.
void SerialFile::take_input(Clock::time_point now, const PortRequest* calling) {
  if (receives_into_) {
    if (const auto landing = rules_.landing(calling)) {
      rules_.landed(device_->receive_into(*landing), now);
      return;
    }
  }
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

io::Reactor::Arming SerialFile::serve(const io::Reactor::Ready& ready) {
  Locked locked(*this);
  if (closed_)
    return {};
  const auto now = Clock::now();
  if (ready.failed != 0) {
    rules_.go_away(sys::win32_error_from_errno(ready.failed));
  } else if ((ready.input || ready.output || ready.hung_up) && rules_.gone() == 0) {
    if (ready.output)
      rules_.writable();
    if (ready.input || ready.hung_up)
      take_input(now);
    // A hang-up with nothing left to read ends the device even when no read noticed it.
    if (ready.hung_up && rules_.gone() == 0)
      rules_.go_away(hangup_error());
  }
  service(now);
  io::Reactor::Arming arming;
  arming.fd = rules_.gone() == 0 ? device_->poll_fd() : -1;
  const short events = arming.fd >= 0 ? device_poll_events() : 0;
  arming.input = (events & POLLIN) != 0;
  arming.output = (events & POLLOUT) != 0;
  arming.deadline = next_deadline();
  armed_ = {true, arming.fd, events, arming.deadline};
  return arming;
}

}  // namespace win32::serial

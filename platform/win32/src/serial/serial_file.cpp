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
      observer_(device_->observer()),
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
    observe({"CloseHandle"});
    rules_.abort_all(ERROR_OPERATION_ABORTED);
    if (observer_ != nullptr)
      observer_->pending(false, false, false);
    closed_ = true;
  }
  // A turn the reactor is giving this port meanwhile ends before this returns, and none follows.
  io::Reactor::instance().remove(token_);
  std::lock_guard guard(mutex_);
  device_->close();
}

void SerialFile::observe(const Call& call) {
  if (observer_ != nullptr)
    observer_->call(call);
}

DWORD SerialFile::type() {
  Locked locked(*this);
  if (!closed_)
    observe({"GetFileType"});
  SetLastError(NO_ERROR);
  return FILE_TYPE_CHAR;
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

DWORD SerialFile::refuse(bool event_wait) {
  if (const DWORD error = unusable())
    return error;
  if (rules_.error_abort() && !event_wait)
    return ERROR_OPERATION_ABORTED;
  return 0;
}

BOOL SerialFile::read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  Locked locked(*this);
  observe({"ReadFile", size});
  if (done != nullptr)
    *done = 0;
  if (const DWORD error = refuse(false))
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
  observe({"WriteFile", size});
  if (done != nullptr)
    *done = 0;
  if (const DWORD error = refuse(false))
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
  observe({"WaitCommEvent"});
  if (const DWORD error = refuse(true))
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
    if (!wait_ended(locked, request))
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
  if (known())
    return true;
  kernel::ThreadState& self = kernel::ThreadState::current();
  self.set_interrupt([this] {
    std::lock_guard guard(mutex_);
    ended_.notify_all();
  });
  // What this thread's call ended meanwhile is told to its own waiters before it sleeps.
  locked.release();
  locked.relock();
  ended_.wait(locked.lock(), [&] { return known() || kernel::is_terminated(); });
  self.set_interrupt({});
  return known();
}

bool SerialFile::wait_events_set(Locked& locked) {
  const std::uint64_t taken = events_taken_;
  return wait_known(locked, [&] { return events_set_ >= taken; });
}

bool SerialFile::wait_ended(Locked& locked, const RequestPtr& request) {
  return wait_known(locked, [&] { return request->finished; }) && wait_events_set(locked);
}

// One route: what the request wrote into its OVERLAPPED when it ended, read under the lock. A
// wait returns only once the request's event is set, as on Windows, so that the caller may reset
// or close it at once.
BOOL SerialFile::overlapped_result(OVERLAPPED* overlapped, DWORD* done, BOOL wait) {
  Locked locked(*this);
  observe({"GetOverlappedResult", static_cast<DWORD>(wait)});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (overlapped == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  if (is_pending(overlapped)) {
    if (!wait)
      return fail(ERROR_IO_INCOMPLETE);
    const RequestPtr pending = rules_.find(overlapped);
    // Not a request of this handle: Win32 would wait on its event, which nothing will set.
    if (pending == nullptr)
      return fail(ERROR_INVALID_PARAMETER);
    if (!wait_ended(locked, pending))
      return fail(ERROR_OPERATION_ABORTED);  // never seen: the caller parks
    if (pending->orphaned)
      return fail(ERROR_OPERATION_ABORTED);  // its event was closed: nothing was written
  } else if (wait && !wait_events_set(locked)) {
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
  observe({"CancelIo"});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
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

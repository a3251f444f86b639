// The settings calls of a port handle: DCB, time-outs, event mask, queue sizes, purge and the
// error word. They take effect for requests that start after them, as on Windows; only the event
// mask and purges reach into pending requests.
#include "serial/dcb_termios.h"
#include "serial/serial_file_parts.h"

namespace win32::serial {
namespace {

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL SerialFile::get_state(DCB* dcb) {
  Locked locked(*this);
  observe({"GetCommState"});
  if (const DWORD error = unusable())
    return fail(error);
  if (dcb == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  *dcb = device_->report(rules_.dcb());
  return TRUE;
}

BOOL SerialFile::set_state(const DCB* dcb) {
  Locked locked(*this);
  observe({"SetCommState"});
  if (const DWORD error = unusable())
    return fail(error);
  if (dcb == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  if (const DWORD error = validate_dcb(*dcb))
    return fail(error);
  if (const DWORD error = device_->apply(*dcb))
    return fail(error);
  rules_.set_dcb(*dcb);
  return TRUE;
}

BOOL SerialFile::get_timeouts(COMMTIMEOUTS* timeouts) {
  Locked locked(*this);
  observe({"GetCommTimeouts"});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (timeouts == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  *timeouts = rules_.timeouts();
  return TRUE;
}

BOOL SerialFile::set_timeouts(const COMMTIMEOUTS* timeouts) {
  Locked locked(*this);
  observe({"SetCommTimeouts", 0, 0, timeouts});
  if (const DWORD error = unusable())
    return fail(error);
  if (timeouts == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  // Win32 rejects an interval and a total multiplier of MAXDWORD with a constant of MAXDWORD.
  if (timeouts->ReadIntervalTimeout == MAXDWORD &&
      timeouts->ReadTotalTimeoutMultiplier == MAXDWORD &&
      timeouts->ReadTotalTimeoutConstant == MAXDWORD) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  rules_.set_timeouts(*timeouts);
  return TRUE;
}

BOOL SerialFile::get_mask(DWORD* mask) {
  Locked locked(*this);
  observe({"GetCommMask"});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (mask == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  *mask = rules_.mask();
  return TRUE;
}

BOOL SerialFile::set_mask(DWORD mask) {
  Locked locked(*this);
  observe({"SetCommMask", mask});
  if (const DWORD error = unusable())
    return fail(error);
  // Output written while nobody watched is looked at from now on: its end is an event again.
  if (rules_.set_mask(mask)) {
    if (const std::size_t queued = device_->output_queue(); queued > 0) {
      rules_.tx_queue(queued, Clock::now(), false);
      wake();
    }
  }
  return TRUE;
}

BOOL SerialFile::setup(DWORD in_queue, DWORD out_queue) {
  Locked locked(*this);
  observe({"SetupComm", in_queue, out_queue});
  if (const DWORD error = unusable())
    return fail(error);
  rules_.set_queues(in_queue, out_queue);
  wake();  // the input room may have grown
  return TRUE;
}

BOOL SerialFile::purge(DWORD flags) {
  Locked locked(*this);
  observe({"PurgeComm", flags});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  constexpr DWORD kAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
  if ((flags & ~kAll) != 0)
    return fail(ERROR_INVALID_PARAMETER);
  rules_.purge(flags);
  // Pending requests are aborted whatever the device says; its buffers are what may stay.
  const DWORD error =
      rules_.gone() == 0 ? device_->purge(flags & (PURGE_TXCLEAR | PURGE_RXCLEAR)) : 0;
  // Aborted requests only narrow what the reactor watches for; an emptied input buffer may
  // widen it again.
  wake_if_poll_stale();
  if (error != 0)
    return fail(error);
  return TRUE;
}

BOOL SerialFile::clear_error(DWORD* errors, COMSTAT* stat) {
  Locked locked(*this);
  observe({"ClearCommError"});
  if (const DWORD error = unusable())
    return fail(error);
  const DWORD seen = rules_.take_errors();
  if (errors != nullptr)
    *errors = seen;
  if (stat != nullptr) {
    *stat = COMSTAT{};
    stat->cbInQue = static_cast<DWORD>(rules_.input_size() + device_->input_queue());
    stat->cbOutQue = static_cast<DWORD>(device_->output_queue() + rules_.unwritten());
  }
  return TRUE;
}

}  // namespace win32::serial

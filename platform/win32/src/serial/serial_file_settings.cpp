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
  const DWORD device_error = device_->call({"GetCommState"});
  if (const DWORD error = unusable())
    return fail(error);
  if (device_error != 0)
    return fail(device_error);
  if (dcb == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  *dcb = device_->report(dcb_);
  return TRUE;
}

BOOL SerialFile::set_state(const DCB* dcb) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"SetCommState"});
  if (const DWORD error = unusable())
    return fail(error);
  if (device_error != 0)
    return fail(device_error);
  if (dcb == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  if (const DWORD error = validate_dcb(*dcb))
    return fail(error);
  if (const DWORD error = device_->apply(*dcb))
    return fail(error);
  dcb_ = *dcb;
  return TRUE;
}

BOOL SerialFile::get_timeouts(COMMTIMEOUTS* timeouts) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"GetCommTimeouts"});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (device_error != 0)
    return fail(device_error);
  if (timeouts == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  *timeouts = timeouts_;
  return TRUE;
}

BOOL SerialFile::set_timeouts(const COMMTIMEOUTS* timeouts) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"SetCommTimeouts", 0, 0, timeouts});
  if (const DWORD error = unusable())
    return fail(error);
  if (device_error != 0)
    return fail(device_error);
  if (timeouts == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  // Win32 rejects an interval and a total multiplier of MAXDWORD with a constant of MAXDWORD.
  if (timeouts->ReadIntervalTimeout == MAXDWORD &&
      timeouts->ReadTotalTimeoutMultiplier == MAXDWORD &&
      timeouts->ReadTotalTimeoutConstant == MAXDWORD) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  timeouts_ = *timeouts;
  return TRUE;
}

BOOL SerialFile::get_mask(DWORD* mask) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"GetCommMask"});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (device_error != 0)
    return fail(device_error);
  if (mask == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  *mask = mask_;
  return TRUE;
}

BOOL SerialFile::set_mask(DWORD mask) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"SetCommMask", mask});
  if (const DWORD error = unusable())
    return fail(error);
  if (device_error != 0)
    return fail(device_error);
  const bool watches_tx_empty = (mask_ & EV_TXEMPTY) != 0;
  mask_ = mask;
  history_ = 0;
  // Output written while nobody watched is looked at from now on: its end is an event again.
  if (!watches_tx_empty && (mask & EV_TXEMPTY) != 0 && gone_ == 0 && device_->output_queue() > 0) {
    check_tx_empty(Clock::now(), false);
    wake();
  }
  if (wait_ != nullptr) {
    // A pending wait ends successfully with an event word of 0.
    RequestPtr w = std::move(wait_);
    wait_.reset();
    w->event_result = 0;
    finish(w, 0);
  }
  return TRUE;
}

BOOL SerialFile::setup(DWORD in_queue, DWORD out_queue) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"SetupComm", in_queue, out_queue});
  if (const DWORD error = unusable())
    return fail(error);
  if (device_error != 0)
    return fail(device_error);
  in_queue_ = in_queue;
  out_queue_ = out_queue;
  wake();  // the input room may have grown
  return TRUE;
}

BOOL SerialFile::purge(DWORD flags) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"PurgeComm", flags});
  if (closed_)
    return fail(ERROR_INVALID_HANDLE);
  if (device_error != 0)
    return fail(device_error);
  constexpr DWORD kAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
  if ((flags & ~kAll) != 0)
    return fail(ERROR_INVALID_PARAMETER);
  if ((flags & PURGE_TXABORT) && !writes_stalled_)
    abort_writes(ERROR_OPERATION_ABORTED);
  if ((flags & PURGE_RXABORT) && !reads_stalled_)
    abort_reads(ERROR_OPERATION_ABORTED);
  if (flags & PURGE_RXCLEAR)
    input_.clear();
  if (gone_ == 0)
    device_->purge(flags & (PURGE_TXCLEAR | PURGE_RXCLEAR));
  wake();
  return TRUE;
}

BOOL SerialFile::clear_error(DWORD* errors, COMSTAT* stat) {
  Locked locked(*this);
  const DWORD device_error = device_->call({"ClearCommError"});
  if (const DWORD error = unusable())
    return fail(error);
  if (device_error != 0)
    return fail(device_error);
  if (errors != nullptr)
    *errors = errors_;
  errors_ = 0;
  error_abort_ = false;
  if (stat != nullptr) {
    *stat = COMSTAT{};
    stat->cbInQue = static_cast<DWORD>(input_.size() + device_->input_queue());
    std::size_t out = device_->output_queue();
    for (const RequestPtr& w : writes_)
      out += w->size - w->done;
    stat->cbOutQue = static_cast<DWORD>(out);
  }
  return TRUE;
}

}  // namespace win32::serial

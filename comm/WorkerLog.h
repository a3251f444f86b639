// The comms log as a worker thread writes to it.
//
// WriteLog and LogLastError raise EInOutError when the log cannot be written (a name is set but
// the file is not open, or the disk refuses the bytes). A worker thread has no caller to take
// that exception, and letting it out of Execute would end the thread in the middle of its flow,
// with requests outstanding and no hang-up request posted. So a worker logs through this class:
// the first I/O error is reported once through ReportLogFailure (any other exception of the log
// on standard error) and switches the worker's logging off for the rest of its run, and the
// worker's flow goes on exactly as if the line had been written. The thread's last error is kept
// across each line, so a caller that logs and then reports GetLastError still reports the error of
// the call that failed.
//
// One object per worker run; used only by the thread that runs it.
#pragma once

#include <windows.h>

class TWorkerLog {
 public:
  // WriteLog(Text).
  void Line(const char* Text) noexcept;
  // WriteLog of Text followed at once by Value in decimal.
  void LineWithNumber(const char* Text, unsigned long long Value) noexcept;
  // LogLastError(ErrorCode, Prefix).
  void LastError(DWORD ErrorCode, const char* Prefix) noexcept;

 private:
  // Runs one write of the log the way this class promises: not at all once logging is off, with
  // the first failure reported and the thread's last error kept.
  template <typename TWrite>
  void Guarded(TWrite Write) noexcept;

  bool FOff = false;
};

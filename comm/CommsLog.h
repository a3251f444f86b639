// The comms log: one text file per process, shared by every TSerialLink and by the owner's thread
// and both worker threads of each. Lines are the text's bytes unchanged followed by CR LF; nothing
// is added (no time stamp, thread or port). The process-wide LogFileName (declared with the
// component in SerialLink.h) is the gate: WriteLog writes only while it is not empty.
//
// Every routine here may be called from any thread. One process-wide lock, LogLock, is held while
// one line is appended, while the log is opened or closed, and while LogFileName is assigned, so
// lines of different threads never mix and the file's buffer stays consistent.
#pragma once

#include <windows.h>

#include <vcl/SysUtils.h>
#include <vcl/TextFile.h>

#include <mutex>
#include <string>

// The log file itself. Written through the RTL's 128-byte buffer: lines reach the disk when the
// buffer fills and when the log is closed. Touch it only under LogLock.
extern TextFile LogFile;

// The log lock. Held for one line at a time; never held while calling out of this unit.
//
// A worker that StopComm has to end without its cooperation may be inside the log when it is
// ended, and on Windows TerminateThread ends a thread wherever it is and never releases a lock it
// holds. So that no thread, the owner's least of all, waits for ever on a lock an ended worker
// held, the lock is taken by these rules (TLogLockHold below is the one way to take it):
// - It is taken only while a log name is set. With none (as the application runs) WriteLog
//   returns before it, so no thread ever holds it and no end can leave it held.
// - Nobody waits for it longer than LogLockWaitMs. A thread that cannot have it in that time gives
//   the comms log up for the rest of the process (GiveUpCommsLog): its holder is stuck inside a
//   write of the file, or was ended holding it. From then on nobody takes the lock again, nothing
//   more is logged or raised, and StartComm opens no log; the give-up is told once on standard
//   error. The file is left as it is, since its holder may still be inside it.
// - The owner ends a worker without its cooperation only while it holds the lock itself, until
//   the worker's handle reports the end (EndWorkerThread, WorkerStop.h): an ended worker never
//   holds it. When the owner cannot have it, the log is given up first. (A worker can be ended
//   while it waits for the lock only if it came to the log in the instant of its end, after 10 s
//   stuck elsewhere; the wait is the C++ library's, whose state Windows does not promise to keep
//   sound when a waiter is terminated. With no log name, the application's case, it never waits.)
extern std::timed_mutex LogLock;

// How long a thread waits for LogLock before it gives the comms log up. A line takes microseconds
// to append; a lock held this long is held by a thread that is stuck in the file system or gone.
constexpr DWORD LogLockWaitMs = 5000;

// LogLock taken for one scope under the rules above. Test it: false when the log has been given
// up (before the wait, or by it), and the caller must then leave LogFile and LogFileName alone.
class TLogLockHold {
 public:
  TLogLockHold();
  ~TLogLockHold();
  TLogLockHold(const TLogLockHold&) = delete;
  TLogLockHold& operator=(const TLogLockHold&) = delete;
  explicit operator bool() const { return FHeld; }

 private:
  bool FHeld = false;
};

// Gives the comms log up for the rest of the process (see LogLock); says so once on standard
// error, naming Reason. Safe to call from any thread, more than once; never throws.
void GiveUpCommsLog(const char* Reason) noexcept;

// Whether the comms log has been given up.
bool CommsLogGivenUp() noexcept;

// Assigns the process-wide LogFileName (SerialLink.h) under LogLock; the gate WriteLog looks at
// first follows it. Does nothing once the log has been given up.
void AssignLogFileName(std::string Name);

// Appends Text and CR LF to LogFile, unless LogFileName is empty (then nothing happens at all, and
// LogLock is not taken) or the log has been given up.
// Does not test whether LogFile is open: writing while a name is set but the file is not open
// raises EInOutError (code 103, file not open), as does any failed write, to the caller.
void WriteLog(const char* Text);

// Writes one line: Prefix (null counts as empty), "GetLastError returned: ", a double quote, the
// system's text for ErrorCode unchanged (a trailing CR LF included), a double quote; cut at 1023
// characters. When no memory can be had for the text, the line is Prefix and "Out of memory".
// The text is asked for even when LogFileName is empty; the line is then dropped by WriteLog.
// Raises what WriteLog raises.
void LogLastError(DWORD ErrorCode, const char* Prefix);

// The system's text for ErrorCode (US English, FormatMessageA).
// Buffer null (the allocating mode): returns a LocalAlloc'd block the caller releases with
// LocalFree, or null when no memory could be had ("Out of memory trying to FormatLastError" then
// goes to the debugger output). Buffer given: writes into it, cut to BufSize characters including
// the zero, and returns Buffer. When the system has no text, the text is the fallback
// "FormatMessage failed on error <code> for the following reason: <reason>", codes as signed
// decimals.
char* FormatLastError(DWORD ErrorCode, char* Buffer, DWORD BufSize);

// Opens the log for StartComm: binds LogFile to Name and creates the file anew (an existing one is
// emptied); other processes may read it while it is open. A log still open from an earlier start
// (another component's, or one whose name was emptied before its stop) is closed first, so no file
// is ever left open behind a new one. Opener is the component that opens it; only that component's
// CloseCommsLog closes it. Raises EInOutError when the file cannot be created; the log is then
// closed. Once the log has been given up it opens nothing and raises nothing.
void OpenCommsLog(const std::string& Name, const void* Opener);

// Closes the log for StopComm, or for the destruction of a component whose StartComm returned
// false after opening it: writes out what is buffered and closes the file, if it is open and
// Opener opened it; otherwise does nothing. The file is closed afterwards even when writing out
// fails; the failure is then raised as EInOutError. Neither opens nor closes anything once the
// log has been given up.
void CloseCommsLog(const void* Opener);

// For the worker threads, which must never die of an exception: an EInOutError that the log
// raised inside a worker is caught by the worker and handed here. It reports the failure on
// standard error as one line, "comms log: I/O error <code>: <message>" (the debugger output stream
// carries only the component's two fixed texts). Safe to call from any thread; never throws.
void ReportLogFailure(const EInOutError& Error) noexcept;

// The comms log: one text file per process, shared by every TSerialLink and by the owner's thread
// and both worker threads of each. Lines are the text's bytes unchanged followed by CR LF; nothing
// is added (no time stamp, thread or port). The process-wide LogFileName (declared with the
// component in SerialLink.h) is the gate: WriteLog writes only while it is not empty.
//
// Every routine here may be called from any thread. One process-wide lock, LogLock, is held while
// one line is appended, while the log is opened or closed, and while LogFileName is read or
// assigned, so lines of different threads never mix and the file's buffer stays consistent.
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
extern std::mutex LogLock;

// Appends Text and CR LF to LogFile, unless LogFileName is empty (then nothing happens at all).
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
// closed.
void OpenCommsLog(const std::string& Name, const void* Opener);

// Closes the log for StopComm, or for the destruction of a component whose StartComm returned
// false after opening it: writes out what is buffered and closes the file, if it is open and
// Opener opened it; otherwise does nothing. The file is closed afterwards even when writing out
// fails; the failure is then raised as EInOutError.
void CloseCommsLog(const void* Opener);

// For the worker threads, which must never die of an exception: an EInOutError that the log
// raised inside a worker is caught by the worker and handed here. It reports the failure on
// standard error as one line, "comms log: I/O error <code>: <message>" (the debugger output stream
// carries only the component's two fixed texts). Safe to call from any thread; never throws.
void ReportLogFailure(const EInOutError& Error) noexcept;

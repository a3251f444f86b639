// The comms log. See CommsLog.h for the contract; this file keeps who opened the log, so that a
// log is never left open behind a failed start, a name emptied before the stop, or a second
// component's start.
#include "CommsLog.h"

#include "SerialLink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

std::string LogFileName;
TextFile LogFile;
std::timed_mutex LogLock;

namespace {

// Both under LogLock. LogOpener is the component whose StartComm opened LogFile; null while the
// log is closed.
bool LogOpen = false;
const void* LogOpener = nullptr;

// The gate WriteLog looks at before it takes LogLock: whether LogFileName is set. Written under
// LogLock with LogFileName, read without it.
std::atomic<bool> LogNamed{false};
// Set once, by the first thread that gives the log up; never cleared.
std::atomic<bool> LogGivenUp{false};

constexpr DWORD FallbackBlockSize = 4096;
constexpr DWORD LineBufferSize = 4096;

// Closes LogFile under LogLock (held by the caller). The file counts as closed whatever CloseFile
// reports, so a failure is raised once and never leaves the descriptor behind.
void CloseLogFileLocked() {
  LogOpen = false;
  LogOpener = nullptr;
  CloseFile(LogFile);
}

}  // namespace

TLogLockHold::TLogLockHold() {
  if (LogGivenUp) {
    return;
  }
  // Against the system clock: the C++ library then waits in pthread_mutex_timedlock, which
  // ThreadSanitizer models (it does not know the steady clock's pthread_mutex_clocklock, and
  // would take every such lock for a lock never taken). A clock step shortens or lengthens one
  // contended wait, no more.
  const auto Deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(LogLockWaitMs);
  if (!LogLock.try_lock_until(Deadline)) {
    GiveUpCommsLog("a thread waited too long for its lock");
    return;
  }
  // The lock can come free after a give-up only from a holder the give-up outlived (on POSIX a
  // thread ended inside the file's write runs on out of it); the log stays given up.
  if (LogGivenUp) {
    LogLock.unlock();
    return;
  }
  FHeld = true;
}

TLogLockHold::~TLogLockHold() {
  if (FHeld) {
    LogLock.unlock();
  }
}

void GiveUpCommsLog(const char* Reason) noexcept {
  if (!LogGivenUp.exchange(true)) {
    std::fprintf(stderr, "comms log: given up (%s); nothing more is logged\n", Reason);
  }
}

bool CommsLogGivenUp() noexcept {
  return LogGivenUp;
}

void AssignLogFileName(std::string Name) {
  const TLogLockHold Hold;
  if (!Hold) {
    return;
  }
  LogFileName = std::move(Name);
  LogNamed = !LogFileName.empty();
}

void WriteLog(const char* Text) {
  if (!LogNamed) {
    return;
  }
  const TLogLockHold Hold;
  // Named still: the name may have been emptied between the gate and the lock.
  if (!Hold || LogFileName.empty()) {
    return;
  }
  WriteLn(LogFile, Text);
}

void LogLastError(DWORD ErrorCode, const char* Prefix) {
  if (Prefix == nullptr) {
    Prefix = "";
  }
  char* Text = FormatLastError(ErrorCode, nullptr, 0);
  // The line is data: every part goes through "%s", so a percent sign in a prefix or a system
  // text is written as it is. wsprintfA cuts the line at 1023 characters.
  char Line[LineBufferSize];
  if (Text == nullptr) {
    wsprintfA(Line, "%s%s", Prefix, "Out of memory");
  } else {
    wsprintfA(Line, "%s%s\"%s\"", Prefix, "GetLastError returned: ", Text);
    LocalFree(Text);
  }
  WriteLog(Line);
}

char* FormatLastError(DWORD ErrorCode, char* Buffer, DWORD BufSize) {
  const bool Allocating = Buffer == nullptr;
  DWORD Flags = FORMAT_MESSAGE_FROM_SYSTEM;
  char* Allocated = nullptr;
  if (Allocating) {
    Flags |= FORMAT_MESSAGE_ALLOCATE_BUFFER;
  }
  // In the allocating mode FormatMessageA stores the new block's address through lpBuffer, and the
  // size is the least it is to allocate.
  const DWORD Result = FormatMessageA(
      Flags, nullptr, ErrorCode, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      Allocating ? reinterpret_cast<LPSTR>(&Allocated) : Buffer, Allocating ? 1 : BufSize, nullptr);
  if (Result != 0) {
    return Allocating ? Allocated : Buffer;
  }
  const DWORD Reason = GetLastError();

  char* Target = Buffer;
  DWORD TargetSize = BufSize;
  if (Allocating) {
    if (Allocated != nullptr) {
      LocalFree(Allocated);
    }
    Target = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, FallbackBlockSize));
    if (Target == nullptr) {
      OutputDebugStringA("Out of memory trying to FormatLastError");
      return nullptr;
    }
    TargetSize = FallbackBlockSize;
  }
  if (TargetSize == 0) {
    return Target;
  }
  char Fallback[128];
  const int Length = std::snprintf(Fallback, sizeof Fallback,
                                   "FormatMessage failed on error %d for the following reason: %d",
                                   static_cast<int>(ErrorCode), static_cast<int>(Reason));
  const std::size_t Kept = std::min<std::size_t>(static_cast<std::size_t>(Length), TargetSize - 1);
  std::memcpy(Target, Fallback, Kept);
  Target[Kept] = '\0';
  return Target;
}

void OpenCommsLog(const std::string& Name, const void* Opener) {
  const TLogLockHold Hold;
  if (!Hold) {
    return;
  }
  if (LogOpen) {
    // Left open by another component's start or by a stop that no longer had a name: its lines
    // are written out and the file closed before LogFile is bound anew. A failure to write them
    // out belongs to that earlier log, not to this start, so it is reported and not raised.
    try {
      CloseLogFileLocked();
    } catch (const EInOutError& Error) {
      ReportLogFailure(Error);
    }
  }
  AssignFile(LogFile, Name);
  Rewrite(LogFile);
  LogOpen = true;
  LogOpener = Opener;
}

void CloseCommsLog(const void* Opener) {
  const TLogLockHold Hold;
  if (!Hold || !LogOpen || LogOpener != Opener) {
    return;
  }
  CloseLogFileLocked();
}

void ReportLogFailure(const EInOutError& Error) noexcept {
  std::fprintf(stderr, "comms log: I/O error %d: %s\n", Error.ErrorCode, Error.what());
}

#include <vcl/TThread.h>

#include <vcl/SysUtils.h>

#include <array>
#include <cstdio>
#include <utility>

namespace {

constexpr std::array<std::pair<TThreadPriority, int>, 7> kPriorities{{
    {tpIdle, THREAD_PRIORITY_IDLE},
    {tpLowest, THREAD_PRIORITY_LOWEST},
    {tpLower, THREAD_PRIORITY_BELOW_NORMAL},
    {tpNormal, THREAD_PRIORITY_NORMAL},
    {tpHigher, THREAD_PRIORITY_ABOVE_NORMAL},
    {tpHighest, THREAD_PRIORITY_HIGHEST},
    {tpTimeCritical, THREAD_PRIORITY_TIME_CRITICAL},
}};

}  // namespace

TThread::TThread(bool CreateSuspended) : FStartPending(!CreateSuspended) {
  // Always created suspended, so that the new thread cannot reach Execute before this object is
  // complete: the derived constructor still has to run when this one returns.
  FHandle = CreateThread(nullptr, 0, &TThread::ThreadProc, this, CREATE_SUSPENDED, &FThreadID);
  if (FHandle == nullptr) {
    // The creator logs GetLastError after catching this: the error outlives the message lookup.
    const DWORD Error = GetLastError();
    EThread Failure("Thread creation error: " + SysErrorMessage(Error));
    SetLastError(Error);
    throw Failure;
  }
}

void TThread::AfterConstruction() {
  if (FStartPending) {
    FStartPending = false;
    Resume();
  }
}

TThread::~TThread() {
  if (FHandle == nullptr) {
    return;
  }
  if (GetCurrentThreadId() != FThreadID) {
    if (!FFinished.load()) {
      Terminate();
      if (FSuspended) {
        // Never run: it ends without running Execute (the terminate flag is set).
        Resume();
      }
    }
    // Also when it has finished: the thread routine may still be on its way out. A thread ended
    // by TerminateThread is signalled at once and never runs again.
    WaitForSingleObject(FHandle, INFINITE);
  }
  CloseHandle(FHandle);
}

void TThread::Resume() {
  if (!FSuspended) {
    return;
  }
  FSuspended = false;
  FStarted = true;
  ResumeThread(FHandle);
}

void TThread::Start() {
  if (FStarted) {
    throw EThread("Cannot call Start on a running or terminated thread");
  }
  Resume();
}

DWORD TThread::WaitFor() {
  WaitForSingleObject(FHandle, INFINITE);
  DWORD ExitCode = 0;
  GetExitCodeThread(FHandle, &ExitCode);
  return ExitCode;
}

TThreadPriority TThread::Priority() const {
  const int Value = GetThreadPriority(FHandle);
  for (const auto& [Priority, Win32Priority] : kPriorities) {
    if (Win32Priority == Value) {
      return Priority;
    }
  }
  return tpNormal;
}

void TThread::SetPriority(TThreadPriority Value) {
  for (const auto& [Priority, Win32Priority] : kPriorities) {
    if (Priority == Value) {
      SetThreadPriority(FHandle, Win32Priority);
      return;
    }
  }
}

DWORD WINAPI TThread::ThreadProc(LPVOID Parameter) {
  auto* Self = static_cast<TThread*>(Parameter);
  if (!Self->Terminated()) {
    try {
      Self->Execute();
    } catch (const std::exception& E) {
      std::fprintf(stderr, "Exception in thread %u: %s\n", static_cast<unsigned>(Self->FThreadID),
                   E.what());
    } catch (...) {
      std::fprintf(stderr, "Exception in thread %u\n", static_cast<unsigned>(Self->FThreadID));
    }
  }
  const bool FreeSelf = Self->FFreeOnTerminate;
  const DWORD Result = Self->FReturnValue;
  Self->FFinished.store(true);
  // From here on the object may be freed by its owner (once the handle is signalled, after this
  // routine returns) or, with FreeOnTerminate, by this thread now.
  if (FreeSelf) {
    delete Self;
  }
  return Result;
}

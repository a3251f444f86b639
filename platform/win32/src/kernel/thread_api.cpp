// The Win32 thread functions over ThreadObject.
#include "faults.h"
#include "kernel/thread_object.h"

namespace {

using win32::kernel::ThreadObject;

// Rejects values between the named levels, such as 3: nice_offset() would treat one as
// THREAD_PRIORITY_NORMAL while GetThreadPriority reported 3.
bool valid_priority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// The thread a handle names; null, with ERROR_INVALID_HANDLE, for any other handle.
std::shared_ptr<ThreadObject> thread_of(HANDLE handle) {
  // The shared pointer keeps the object alive for the whole call, even if another thread closes
  // the handle meanwhile.
  auto thread = win32::kernel::lookup_as<ThreadObject>(handle);
  if (!thread)
    SetLastError(ERROR_INVALID_HANDLE);
  return thread;
}

}  // namespace

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (auto fault = win32::faults::next("CreateThread")) {
    SetLastError(fault->code);
    return nullptr;
  }
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // CREATE_SUSPENDED becomes a suspend count of 1, which holds the new thread in run() before its
  // routine.
  auto thread = std::make_shared<ThreadObject>(lpStartAddress, lpParameter,
                                               (dwCreationFlags & CREATE_SUSPENDED) != 0);
  // Returns only once the new thread has set state_, which id() below dereferences.
  if (!thread->start(thread, dwStackSize))
    return nullptr;
  // Unless created suspended, the routine may already be running before this store.
  if (lpThreadId != nullptr)
    *lpThreadId = thread->id();
  return win32::kernel::insert(thread);
}

// For a thread created suspended, the first call returns 1 and releases it; later calls return 0
// and change nothing. Failure therefore needs a value other than 0.
DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto thread = thread_of(hThread);
  if (!thread)
    return static_cast<DWORD>(-1);
  return thread->resume();
}

DWORD WINAPI GetCurrentThreadId() {
  return win32::kernel::ThreadState::current().id();
}

// Still answers after the thread has ended, since the object keeps its state.
DWORD WINAPI GetThreadId(HANDLE Thread) {
  auto thread = thread_of(Thread);
  return thread ? thread->id() : 0;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  auto thread = thread_of(hThread);
  if (!thread)
    return FALSE;
  if (!valid_priority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A priority the OS refuses is kept and reported by GetThreadPriority: the caller's thread
  // runs either way, and Win32 code treats a failure here as fatal.
  thread->set_priority(nPriority);
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  auto thread = thread_of(hThread);
  return thread ? thread->priority() : THREAD_PRIORITY_ERROR_RETURN;
}

// Reports STILL_ACTIVE until the thread ends, so a routine returning that same value looks
// unfinished here; a wait on the handle tells them apart.
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = thread_of(hThread);
  if (!thread)
    return FALSE;
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = thread->exit_code();
  return TRUE;
}

// The OS thread is not killed: its waiters are released at once, and it parks when it next enters
// or wakes in a blocking call of the layer.
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  auto thread = thread_of(hThread);
  if (!thread)
    return FALSE;
  // Does nothing if the thread has already ended: the first exit code stands, and the call still
  // succeeds.
  thread->terminate(dwExitCode);
  // A thread that terminates itself stops here.
  win32::kernel::park_if_terminated();
  return TRUE;
}

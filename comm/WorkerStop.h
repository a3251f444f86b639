// How StopComm ends one worker thread (TReadThread or TWriteThread): the stop request, a bounded
// wait, and the end without the worker's cooperation when the wait runs out.
#pragma once

#include <windows.h>

#include "CommsLog.h"

// How long a worker is given to end after the stop request.
constexpr DWORD WorkerStopWaitMs = 10000;

// When Thread is not null: logs ClosingText, sets the stop event, purges one side of the device
// (PurgeFlags) so that a pending request ends, and waits up to WorkerStopWaitMs for the thread.
// A worker still running then is logged with TerminatingText and ended with TerminateThread; the
// platform parks such a thread for good, so it never touches the object freed next. The worker
// object is then freed and Thread set to null. A log failure raised by a line ends the stop there,
// the worker still held.
template <typename Worker>
void StopWorker(Worker*& Thread, HANDLE CloseEvent, HANDLE CommHandle, DWORD PurgeFlags,
                const char* ClosingText, const char* TerminatingText) {
  if (Thread == nullptr) {
    return;
  }
  WriteLog(ClosingText);
  SetEvent(CloseEvent);
  PurgeComm(CommHandle, PurgeFlags);
  if (WaitForSingleObject(Thread->Handle(), WorkerStopWaitMs) == WAIT_TIMEOUT) {
    WriteLog(TerminatingText);
    TerminateThread(Thread->Handle(), 0);
  }
  delete Thread;
  Thread = nullptr;
}

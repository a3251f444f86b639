// How StopComm ends one worker thread (TReadThread or TWriteThread): the stop request, a bounded
// wait, and the end without the worker's cooperation when the wait does not see the thread end.
#pragma once

#include <windows.h>

#include <vcl/Classes.h>

#include "CommsLog.h"

#include <mutex>
#include <vector>

// How long a worker is given to end after the stop request.
constexpr DWORD WorkerStopWaitMs = 10000;

// Keeps a worker that had to be ended without its cooperation, for the rest of the process.
// TerminateThread parks a thread for good only inside the platform's blocking calls; one held
// elsewhere (on the comms log's lock, or in a write of the log file on a hung file system) runs on
// into its own object once it is let go, so that object is never freed. It stays reachable from
// here, so a leak checker does not count it either. Safe to call from any thread.
inline void KeepEndedWorker(TThread* Worker) {
  // Never destroyed: a kept worker may still run when static objects are torn down.
  static auto* const Lock = new std::mutex;
  static auto* const Kept = new std::vector<TThread*>;
  std::lock_guard<std::mutex> Guard(*Lock);
  Kept->push_back(Worker);
}

// When Thread is not null: logs ClosingText, sets the stop event, purges one side of the device
// (PurgeFlags) so that a pending request ends, and waits up to WorkerStopWaitMs for the thread.
// When the wait does not report the thread's end (it timed out, or the wait itself failed), the
// worker is logged with TerminatingText, ended with TerminateThread and kept for good
// (KeepEndedWorker): its object and its thread handle are what a forced end costs, and nothing
// waits for it again. A worker that ended is freed. Thread is then set to null. A log failure
// raised by a line ends the stop there, the worker still held.
template <typename Worker>
void StopWorker(Worker*& Thread, HANDLE CloseEvent, HANDLE CommHandle, DWORD PurgeFlags,
                const char* ClosingText, const char* TerminatingText) {
  if (Thread == nullptr) {
    return;
  }
  WriteLog(ClosingText);
  SetEvent(CloseEvent);
  PurgeComm(CommHandle, PurgeFlags);
  if (WaitForSingleObject(Thread->Handle(), WorkerStopWaitMs) != WAIT_OBJECT_0) {
    WriteLog(TerminatingText);
    TerminateThread(Thread->Handle(), 0);
    KeepEndedWorker(Thread);
  } else {
    delete Thread;
  }
  Thread = nullptr;
}

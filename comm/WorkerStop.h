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

// Keeps a worker that had to be ended without its cooperation, for the rest of the process, with
// everything its requests point at: the OVERLAPPED records, buffers, counts and events of every
// request it may have left outstanding live in the worker object, never on its stack.
//
// On Windows TerminateThread ends the thread wherever it is: it runs no more code, its stack is
// freed, and a lock it held is never released. What it had asked of the device is not ended with
// it: a request still pending completes later (the stop's purge, the closing of the port) and
// writes its result into its OVERLAPPED and its buffer and signals its event. Kept here, they are
// memory that stays, and the events stay open, so a late completion can never signal a handle
// whose value was given to something else. The comms log's lock is seen to in EndWorkerThread.
// (On POSIX the Win32 layer cannot end a thread: it parks it for good at its next call of the
// layer, and one held elsewhere, in a write of the log file on a hung file system say, runs on into
// its own object once it is let go; the object is kept for that too.)
//
// It stays reachable from here, so a leak checker does not count it. Safe to call from any thread.
inline void KeepEndedWorker(TThread* Worker) {
  // Never destroyed: a kept worker may still run when static objects are torn down.
  static auto* const Lock = new std::mutex;
  static auto* const Kept = new std::vector<TThread*>;
  std::lock_guard<std::mutex> Guard(*Lock);
  Kept->push_back(Worker);
}

// Ends Thread without its cooperation, under the log lock's rule (CommsLog.h): while the owner
// holds the lock the worker cannot be inside the log's write, and the lock is let go only once the
// thread's handle reports its end (on Windows TerminateThread only begins it), so the worker can
// never take it on its way out. When the lock cannot be had (the worker is stuck inside a write of
// the log file), the log has been given up by then, and the worker is ended all the same.
inline void EndWorkerThread(HANDLE ThreadHandle) {
  const TLogLockHold Hold;
  TerminateThread(ThreadHandle, 0);
  if (Hold && WaitForSingleObject(ThreadHandle, LogLockWaitMs) != WAIT_OBJECT_0) {
    GiveUpCommsLog("a worker that was ended did not end");
  }
}

// When Thread is not null: logs ClosingText, sets the stop event, purges one side of the device
// (PurgeFlags) so that a pending request ends, and waits up to WorkerStopWaitMs for the thread.
// When the wait does not report the thread's end (it timed out, or the wait itself failed), the
// worker is logged with TerminatingText, ended (EndWorkerThread) and kept for good
// (KeepEndedWorker): its object and its thread handle are what a forced end costs, and nothing
// waits for it again beyond its end. A worker that ended is freed. Thread is then set to null. A
// log failure raised by a line ends the stop there, the worker still held.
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
    EndWorkerThread(Thread->Handle());
    KeepEndedWorker(Thread);
  } else {
    delete Thread;
  }
  Thread = nullptr;
}

// TWriteThread: the write worker of TSerialLink.
//
// The owner hands it blocks as UM_COMMWRITE on the thread's own message queue (CommMessages.h);
// the thread writes each block to the port with overlapped WriteFile until every byte is out,
// one block at a time in posting order, and releases it. The stop event interrupts both its idle
// wait and a write that waits on the device. A write that fails ends the thread, in most cases
// after a hang-up request (UM_COMMHANGUP to FNotifyWnd).
//
// Life cycle: the owner creates it suspended, writes FCommHandle, FCloseEvent and FNotifyWnd,
// resumes it, and ends it by setting FCloseEvent, purging the transmit side and waiting for the
// thread; it frees the object once the thread has ended. The terminate flag is never looked at.
// The thread's queue exists from its first PeekMessageA on: a request posted earlier is refused.
// When Execute returns, no write of the thread is outstanding and no block it took is left
// unreleased, those still queued included. A thread the owner had to end without its cooperation
// may leave its write outstanding: its record, count, event and block are the object's, which
// the owner then keeps for good.
#pragma once

#include <windows.h>

#include <vcl/Classes.h>

#include "OwnedHandle.h"
#include "WorkerLog.h"

class TWriteThread : public TThread {
 public:
  explicit TWriteThread(bool CreateSuspended);

  // Written by the owner while the thread is suspended, read-only afterwards. The thread opens
  // and closes nothing of these.
  HANDLE FCommHandle = nullptr;
  HANDLE FCloseEvent = nullptr;
  HWND FNotifyWnd = nullptr;

 protected:
  void Execute() override;

 private:
  // Writes Count bytes from Block, continuing partial writes from where they stopped; true when
  // every byte is written. False ends the thread; a write it leaves pending (the stop event, or
  // the wait failing) is then marked in FWritePending.
  bool WriteBlock(OVERLAPPED& Overlapped, const char* Block, DWORD Count);
  void PostHangupRequest();

  // The message loop, from the first look at the queue to the cause of ending. A block that is
  // still the thread's when it returns (its write left pending) is left in FHeldBlock.
  void Run();
  // Releases the blocks of the requests still queued when the thread ends.
  void ReleaseQueuedRequests();

  // What a write points at lives here, not on the thread's stack, so that a write left pending
  // by a forced end completes into memory that stays (WorkerStop.h): the one OVERLAPPED record
  // of every write, its event, and the count WriteFile and GetOverlappedResult report.
  OVERLAPPED FOverlapped{};
  TOwnedHandle FWriteEvent;
  DWORD FWritten = 0;

  TWorkerLog FLog;
  bool FQueueMade = false;     // PeekMessageA has made the thread's queue exist
  bool FWritePending = false;  // a write went pending and has not completed yet
  // The block being written, from the moment it is taken off the queue until its write is over
  // (released then), or, when the write is left pending, until the end has aborted it.
  void* FHeldBlock = nullptr;
};

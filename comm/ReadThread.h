// TReadThread: the receiving worker of TSerialLink.
//
// While it runs it keeps two overlapped requests outstanding on the port, a read of up to 2048
// bytes and a wait for a comm event, and sleeps until one of them finishes or the owner's stop
// event is set. Received bytes, and the text describing a line error (EV_ERR), go to the owner as
// UM_COMMDATA posted to FNotifyWnd (CommMessages.h); any failure ends the thread, and every end
// but a stop seen in the main wait also posts UM_COMMHANGUP.
//
// Life cycle: the owner creates it suspended, writes FCommHandle, FCloseEvent and FNotifyWnd,
// resumes it, and ends it by setting FCloseEvent and waiting for the thread; it frees the object
// once the thread has ended. The terminate flag is never looked at. When Execute returns, no
// request of the thread is outstanding any more: nothing writes into its records or events later.
// A thread the owner had to end without its cooperation may leave its requests outstanding: their
// records, buffer, words and events are the object's (FWork), which the owner then keeps for good.
#pragma once

#include <windows.h>

#include <vcl/Classes.h>

#include "OwnedHandle.h"
#include "WorkerLog.h"

class TReadThread : public TThread {
 public:
  explicit TReadThread(bool CreateSuspended);

  // Written by the owner while the thread is suspended, read-only afterwards. The thread never
  // closes the port, never sets, resets or closes the stop event.
  HANDLE FCommHandle = nullptr;
  HANDLE FCloseEvent = nullptr;
  HWND FNotifyWnd = nullptr;

 protected:
  void Execute() override;

 private:
  // Each Boolean result: true, carry on; false, the thread must end.
  // Arms the read, handling every read that finishes at once, until one is left pending.
  bool SetupReadEvent(OVERLAPPED& ReadRequest, char* ReadBuffer, DWORD Size, DWORD& BytesRead);
  // Collects the finished read and hands its bytes to the owner.
  bool HandleReadEvent(OVERLAPPED& ReadRequest, char* ReadBuffer, DWORD Size, DWORD& BytesRead);
  // Posts Count bytes (NUL bytes included) as a data block; a count of 0 is a failure.
  bool HandleReadData(const char* Buffer, DWORD Count);
  // Arms the comm-event wait, handling every event that is there at once, until one is pending.
  bool SetupCommEvent(OVERLAPPED& EventRequest, DWORD& EventMask);
  // Deals with a finished comm-event wait: EV_ERR becomes a line-error text posted as data.
  // EventRequest is null when the wait finished at once (Asynchronous false).
  bool HandleCommEvent(OVERLAPPED* EventRequest, DWORD& EventMask, bool Asynchronous);
  // Whether the post succeeded; the block belongs to the owner only then.
  bool PostData(char* Block, DWORD Length);
  void PostHangupRequest();

  static constexpr DWORD ReadBufferSize = 2048;

  // The working state of the run of Execute, private to the thread. The requests point at the
  // events, the buffer and the words, so it lives in the object, not on the thread's stack: a
  // request left outstanding by a forced end completes into memory that stays (WorkerStop.h).
  struct TRun {
    OVERLAPPED ReadRequest{};
    OVERLAPPED EventRequest{};
    TOwnedHandle ReadEvent;
    TOwnedHandle CommEvent;
    char ReadBuffer[ReadBufferSize];
    DWORD StoredMask = 0;  // the port's event mask as found at start
    DWORD EventMask = 0;   // written by WaitCommEvent with the events that ended the wait
    DWORD BytesRead = 0;   // written by ReadFile and GetOverlappedResult
  };

  // From the events' creation to the end of the main wait; the exit path follows whatever way
  // this returns.
  void Run(TRun& Work);
  // Ends the requests still outstanding and waits until they have completed.
  void EndOutstandingRequests(TRun& Work);

  TRun FWork;
  TWorkerLog FLog;
  // Whether a request went pending and has not been collected yet.
  bool FReadPending = false;
  bool FEventPending = false;
};

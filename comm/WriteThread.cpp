#include "WriteThread.h"

#include "CommMessages.h"
#include "LocalBlock.h"
#include "OwnedHandle.h"

namespace {

constexpr const char* InvalidHandleText =
    "ERROR_INVALID_HANDLE, Likely that the Service Provider has closed the port.";

// QS_ALLINPUT as the headers of the time defined it; it wakes on posted messages and timer ticks
// alike, which is all this thread's queue ever gets.
constexpr DWORD AllInput = 0xFF;

bool IsWriteRequest(const MSG& Msg) {
  return Msg.hwnd == nullptr && Msg.message == UM_COMMWRITE;
}

}  // namespace

TWriteThread::TWriteThread(bool CreateSuspended) : TThread(CreateSuspended) {}

void TWriteThread::Execute() {
  FOverlapped = {};
  FWriteEvent.Reset(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  FQueueMade = false;
  FWritePending = false;
  FHeldBlock = nullptr;
  if (!FWriteEvent) {
    FLog.LastError(GetLastError(), "Unable to CreateEvent: ");
    PostHangupRequest();
  } else {
    FOverlapped.hEvent = FWriteEvent.Get();
    Run();
  }

  // End, whatever the cause.
  FLog.Line("Write thread shutting down");
  PurgeComm(FCommHandle, PURGE_TXABORT | PURGE_TXCLEAR);
  // A write left pending may still be reading its block: it must have completed before the block
  // and the event it signals are gone. The purge aborts it; CancelIo makes sure of it.
  if (FWritePending) {
    CancelIo(FCommHandle);
    GetOverlappedResult(FCommHandle, &FOverlapped, &FWritten, TRUE);
    FWritePending = false;
  }
  TLocalBlock(FHeldBlock).Free();
  FHeldBlock = nullptr;
  FWriteEvent.Close();
  ReleaseQueuedRequests();
}

void TWriteThread::Run() {
  MSG Msg;
  for (;;) {
    FQueueMade = true;
    if (!PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
      const DWORD Result = MsgWaitForMultipleObjects(1, &FCloseEvent, FALSE, INFINITE, AllInput);
      if (Result == WAIT_OBJECT_0) {
        return;
      }
      if (Result == WAIT_OBJECT_0 + 1) {
        continue;
      }
      if (Result == WAIT_FAILED) {
        FLog.LastError(GetLastError(), "Write WAIT_FAILED: ");
      } else {
        FLog.LineWithNumber("Unexpected Wait return value ", Result);
      }
      PostHangupRequest();
      return;
    }

    // A message was taken; a request found after the stop is dropped unwritten.
    if (WaitForSingleObject(FCloseEvent, 0) != WAIT_TIMEOUT) {
      if (IsWriteRequest(Msg)) {
        LocalFree(reinterpret_cast<HLOCAL>(Msg.lParam));
      }
      return;
    }
    if (Msg.hwnd != nullptr) {
      TranslateMessage(&Msg);
      DispatchMessageA(&Msg);
      continue;
    }
    if (Msg.message != UM_COMMWRITE) {
      FLog.LineWithNumber("Unexpected message posted to Write thread: ", Msg.message);
      continue;
    }

    FLog.Line("Writing to comm port");
    FHeldBlock = reinterpret_cast<void*>(Msg.lParam);
    const bool Written = WriteBlock(FOverlapped, static_cast<const char*>(FHeldBlock),
                                    static_cast<DWORD>(Msg.wParam));
    // A write that is over (all written, or failed in WriteFile or GetOverlappedResult) releases
    // its block at once; one still pending keeps it until the end has aborted it.
    if (Written || !FWritePending) {
      TLocalBlock(FHeldBlock).Free();
      FHeldBlock = nullptr;
    }
    if (Written) {
      continue;
    }
    return;
  }
}

bool TWriteThread::WriteBlock(OVERLAPPED& Overlapped, const char* Block, DWORD Count) {
  const HANDLE WaitList[2] = {FCloseEvent, Overlapped.hEvent};
  DWORD& Written = FWritten;
  Written = 0;
  DWORD Offset = 0;
  // Signed, as the end test is: a request of 0 bytes still makes one 0-byte write.
  LONG Remainder = static_cast<LONG>(Count);
  do {
    // Each call asks for all the bytes still to go.
    if (!WriteFile(FCommHandle, Block + Offset, static_cast<DWORD>(Remainder), &Written,
                   &Overlapped)) {
      const DWORD Error = GetLastError();
      if (Error == ERROR_INVALID_HANDLE) {
        FLog.Line(InvalidHandleText);
        return false;
      }
      if (Error != ERROR_IO_PENDING) {
        FLog.LastError(Error, "Error to writing to CommFile");
        FLog.Line("Closing TAPI");
        PostHangupRequest();
        return false;
      }
      FWritePending = true;
      // When both are signalled the stop wins: it comes first.
      const DWORD Result = WaitForMultipleObjects(2, WaitList, FALSE, INFINITE);
      if (Result == WAIT_OBJECT_0) {
        return false;
      }
      if (Result != WAIT_OBJECT_0 + 1) {
        if (Result == WAIT_FAILED) {
          FLog.LastError(GetLastError(), "Write WAIT_FAILED: ");
        } else {
          FLog.LineWithNumber("Unexpected Wait return value ", Result);
        }
        PostHangupRequest();
        return false;
      }
      const BOOL Done = GetOverlappedResult(FCommHandle, &Overlapped, &Written, TRUE);
      FWritePending = false;
      if (!Done) {
        const DWORD WaitError = GetLastError();
        if (WaitError == ERROR_INVALID_HANDLE) {
          FLog.Line(InvalidHandleText);
          return false;
        }
        FLog.LastError(WaitError, "Error writing to CommFile while waiting");
        FLog.Line("Closing TAPI");
        PostHangupRequest();
        return false;
      }
    }
    Remainder -= static_cast<LONG>(Written);
    Offset += Written;
  } while (Remainder > 0);
  return true;
}

void TWriteThread::ReleaseQueuedRequests() {
  // A queue that never came to exist holds nothing; looking would make it, and let posts in.
  if (!FQueueMade) {
    return;
  }
  MSG Msg;
  while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
    if (IsWriteRequest(Msg)) {
      LocalFree(reinterpret_cast<HLOCAL>(Msg.lParam));
    }
  }
}

void TWriteThread::PostHangupRequest() {
  PostMessageA(FNotifyWnd, UM_COMMHANGUP, 0, 0);
}

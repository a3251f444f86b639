#include "ReadThread.h"

#include "CommMessages.h"
#include "LocalBlock.h"

#include <charconv>
#include <cstring>

namespace {

// A port handle that has gone bad: what the service provider does when it takes the port away.
constexpr const char* InvalidHandleText =
    "ERROR_INVALID_HANDLE, Likely that the Service Provider has closed the port.";

// The size of the block that carries a line-error text; the longest text has 101 characters.
constexpr SIZE_T TextBlockSize = 256;

// Flags of the error word that have a name of their own in the line-error text; any other flag
// is reported as unknown.
constexpr DWORD UnnamedErrors = 0xFFFFFFF1;

// Appends Part to Text (a buffer of at least TextBlockSize bytes, holding Length characters).
void Append(char* Text, std::size_t& Length, const char* Part) {
  const std::size_t PartLength = std::strlen(Part);
  std::memcpy(Text + Length, Part, PartLength);
  Length += PartLength;
  Text[Length] = '\0';
}

// "Comm Event: <what the error word names>, EvtMask = <the error word, signed>".
void DescribeLineErrors(DWORD Errors, char* Text) {
  std::size_t Length = 0;
  Text[0] = '\0';
  Append(Text, Length, "Comm Event: ");
  bool First = true;
  auto AddPart = [&](const char* Part) {
    if (!First) {
      Append(Text, Length, " and ");
    }
    Append(Text, Length, Part);
    First = false;
  };
  if (Errors == 0) {
    AddPart("NULL Error");
  }
  if ((Errors & CE_FRAME) != 0) {
    AddPart("CE_FRAME");
  }
  if ((Errors & CE_OVERRUN) != 0) {
    AddPart("CE_OVERRUN");
  }
  if ((Errors & CE_RXPARITY) != 0) {
    AddPart("CE_RXPARITY");
  }
  if ((Errors & UnnamedErrors) != 0) {
    AddPart("EV_ERR Unknown EvtMask");
  }
  Append(Text, Length, ", EvtMask = ");
  const auto Converted =
      std::to_chars(Text + Length, Text + TextBlockSize - 1, static_cast<LONG>(Errors));
  *Converted.ptr = '\0';
}

}  // namespace

TReadThread::TReadThread(bool CreateSuspended) : TThread(CreateSuspended) {}

void TReadThread::Execute() {
  TRun& Work = FWork;
  Work.ReadRequest = {};
  Work.EventRequest = {};
  FReadPending = false;
  FEventPending = false;
  Run(Work);

  // The exit path, taken by every end.
  FLog.Line("Read thread shutting down");
  PurgeComm(FCommHandle, PURGE_RXABORT | PURGE_RXCLEAR);
  // The purge abandons only the read; the comm-event wait would outlive the thread and complete
  // into its records and events after they are gone.
  EndOutstandingRequests(Work);
  Work.ReadEvent.Close();
  Work.CommEvent.Close();
}

void TReadThread::Run(TRun& Work) {
  Work.ReadEvent.Reset(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  if (!Work.ReadEvent) {
    FLog.LastError(GetLastError(), "Unable to CreateEvent: ");
    PostHangupRequest();
    return;
  }
  Work.CommEvent.Reset(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  if (!Work.CommEvent) {
    FLog.LastError(GetLastError(), "Unable to CreateEvent: ");
    PostHangupRequest();
    return;
  }
  Work.ReadRequest.hEvent = Work.ReadEvent.Get();
  Work.EventRequest.hEvent = Work.CommEvent.Get();
  const HANDLE WaitList[3] = {FCloseEvent, Work.CommEvent.Get(), Work.ReadEvent.Get()};

  // Line errors are always watched, whatever the owner's mask. A mask that cannot be read counts
  // as 0, so the port is then watched for EV_ERR alone.
  if (!GetCommMask(FCommHandle, &Work.StoredMask)) {
    Work.StoredMask = 0;
  }
  if (!SetCommMask(FCommHandle, Work.StoredMask | EV_ERR)) {
    FLog.LastError(GetLastError(), "Unable to SetCommMask: ");
    PostHangupRequest();
    return;
  }
  if (!SetupCommEvent(Work.EventRequest, Work.EventMask)) {
    FLog.LastError(GetLastError(), "Unable to SetupCommEvent1: ");
    PostHangupRequest();
    return;
  }
  if (!SetupReadEvent(Work.ReadRequest, Work.ReadBuffer, ReadBufferSize, Work.BytesRead)) {
    FLog.LastError(GetLastError(), "Unable to SetupReadEvent: ");
    PostHangupRequest();
    return;
  }

  for (;;) {
    // The lowest signalled index is reported: the stop wins over finished requests, and a comm
    // event over a finished read.
    const DWORD Result = WaitForMultipleObjects(3, WaitList, FALSE, INFINITE);
    if (Result == WAIT_FAILED) {
      FLog.LastError(GetLastError(), "Read WAIT_FAILED: ");
      PostHangupRequest();
      return;
    }
    if (Result == WAIT_OBJECT_0) {
      OutputDebugStringA("Time to Exit");
      return;
    }
    if (Result == WAIT_OBJECT_0 + 1) {
      if (!HandleCommEvent(&Work.EventRequest, Work.EventMask, true)) {
        PostHangupRequest();
        FLog.LastError(GetLastError(), "Unable HandleCommEvent: ");
        return;
      }
      if (!SetupCommEvent(Work.EventRequest, Work.EventMask)) {
        PostHangupRequest();
        FLog.LastError(GetLastError(), "Unable to SetupCommEvent2: ");
        return;
      }
    } else if (Result == WAIT_OBJECT_0 + 2) {
      if (!HandleReadEvent(Work.ReadRequest, Work.ReadBuffer, ReadBufferSize, Work.BytesRead)) {
        PostHangupRequest();
        FLog.LastError(GetLastError(), "Unable to HandleReadEvent: ");
        return;
      }
      if (!SetupReadEvent(Work.ReadRequest, Work.ReadBuffer, ReadBufferSize, Work.BytesRead)) {
        PostHangupRequest();
        return;
      }
    } else {
      FLog.LineWithNumber("Unexpected Wait return value ", Result);
      PostHangupRequest();
      return;
    }
  }
}

void TReadThread::EndOutstandingRequests(TRun& Work) {
  if (!FReadPending && !FEventPending) {
    return;
  }
  CancelIo(FCommHandle);
  DWORD Transferred = 0;
  if (FReadPending) {
    GetOverlappedResult(FCommHandle, &Work.ReadRequest, &Transferred, TRUE);
    FReadPending = false;
  }
  if (FEventPending) {
    GetOverlappedResult(FCommHandle, &Work.EventRequest, &Transferred, TRUE);
    FEventPending = false;
  }
}

bool TReadThread::SetupReadEvent(OVERLAPPED& ReadRequest, char* ReadBuffer, DWORD Size,
                                 DWORD& BytesRead) {
  for (;;) {
    // A set stop event, or a wait that fails, ends the thread.
    if (WaitForSingleObject(FCloseEvent, 0) != WAIT_TIMEOUT) {
      return false;
    }
    if (ReadFile(FCommHandle, ReadBuffer, Size, &BytesRead, &ReadRequest)) {
      FLog.Line("Data waiting for ReadFile: ");
      if (!HandleReadData(ReadBuffer, BytesRead)) {
        return false;
      }
      continue;
    }
    const DWORD Error = GetLastError();
    if (Error == ERROR_IO_PENDING) {
      FReadPending = true;
      FLog.Line("Waiting for data from comm connection.");
      return true;
    }
    if (Error == ERROR_INVALID_HANDLE) {
      FLog.Line(InvalidHandleText);
      return false;
    }
    FLog.LastError(Error, "Unexpected ReadFile error: ");
    PostHangupRequest();
    return false;
  }
}

bool TReadThread::HandleReadEvent(OVERLAPPED& ReadRequest, char* ReadBuffer, DWORD /*Size*/,
                                  DWORD& BytesRead) {
  const BOOL Done = GetOverlappedResult(FCommHandle, &ReadRequest, &BytesRead, FALSE);
  const DWORD Error = Done ? ERROR_SUCCESS : GetLastError();
  if (Error != ERROR_IO_INCOMPLETE) {
    FReadPending = false;
  }
  if (Done) {
    return HandleReadData(ReadBuffer, BytesRead);
  }
  if (Error == ERROR_INVALID_HANDLE) {
    FLog.Line(InvalidHandleText);
    return false;
  }
  // An abandoned read (ERROR_OPERATION_ABORTED) is unexpected here too.
  FLog.LastError(Error, "Unexpected GetOverlappedResult Read Error: ");
  PostHangupRequest();
  return false;
}

bool TReadThread::HandleReadData(const char* Buffer, DWORD Count) {
  // Under the port's time-outs a read ends only after a byte has come: none is a failure.
  if (Count == 0) {
    return false;
  }
  FLog.Line("Got something from Comm port!!!");
  TLocalBlock Block = TLocalBlock::Allocate(SIZE_T{Count} + 1);
  if (!Block) {
    FLog.LastError(GetLastError(), "LocalAlloc: ");
    return false;
  }
  // Raw bytes: NUL bytes in the data are copied like any other; the zero-filled block supplies
  // the NUL after them.
  std::memcpy(Block.Get(), Buffer, Count);
  if (!PostData(Block.Get(), Count)) {
    return false;
  }
  Block.Release();
  return true;
}

bool TReadThread::SetupCommEvent(OVERLAPPED& EventRequest, DWORD& EventMask) {
  for (;;) {
    if (WaitForSingleObject(FCloseEvent, 0) != WAIT_TIMEOUT) {
      return false;
    }
    if (WaitCommEvent(FCommHandle, &EventMask, &EventRequest)) {
      FLog.Line("Event (Error) waiting before WaitCommEvent.");
      if (!HandleCommEvent(nullptr, EventMask, false)) {
        return false;
      }
      continue;
    }
    const DWORD Error = GetLastError();
    if (Error == ERROR_IO_PENDING) {
      FEventPending = true;
      FLog.Line("Waiting for a CommEvent (Error) to occur.");
      return true;
    }
    if (Error == ERROR_INVALID_HANDLE) {
      FLog.Line(InvalidHandleText);
      return false;
    }
    // No hang-up request of its own: the caller posts it.
    FLog.LastError(Error, "Unexpected WaitCommEvent error: ");
    return false;
  }
}

bool TReadThread::HandleCommEvent(OVERLAPPED* EventRequest, DWORD& EventMask, bool Asynchronous) {
  TLocalBlock Block = TLocalBlock::Allocate(TextBlockSize);
  if (!Block) {
    FLog.LastError(GetLastError(), "LocalAlloc: ");
    return false;
  }
  if (Asynchronous) {
    DWORD Discarded = 0;
    const BOOL Done = GetOverlappedResult(FCommHandle, EventRequest, &Discarded, FALSE);
    const DWORD Error = Done ? ERROR_SUCCESS : GetLastError();
    if (Error != ERROR_IO_INCOMPLETE) {
      FEventPending = false;
    }
    if (!Done) {
      if (Error == ERROR_INVALID_HANDLE) {
        FLog.Line(InvalidHandleText);
      } else {
        FLog.LastError(Error, "Unexpected GetOverlappedResult for WaitCommEvent: ");
      }
      return false;
    }
  }
  if ((EventMask & EV_ERR) == 0) {
    FLog.LineWithNumber("comm event ", EventMask);
    return true;
  }
  DWORD Errors = 0;
  if (!ClearCommError(FCommHandle, &Errors, nullptr)) {
    const DWORD Error = GetLastError();
    if (Error == ERROR_INVALID_HANDLE) {
      FLog.Line(InvalidHandleText);
    } else {
      FLog.LastError(Error, "ClearCommError: ");
    }
    return false;
  }
  char Text[TextBlockSize];
  DescribeLineErrors(Errors, Text);
  // The text is data, never a format.
  const int Length = wsprintfA(Block.Get(), "%s", Text);
  // A text that cannot be posted is not handed over; it is released with the block here.
  if (PostData(Block.Get(), static_cast<DWORD>(Length))) {
    Block.Release();
  }
  return true;
}

bool TReadThread::PostData(char* Block, DWORD Length) {
  return PostMessageA(FNotifyWnd, UM_COMMDATA, WPARAM{Length}, reinterpret_cast<LPARAM>(Block)) !=
         FALSE;
}

void TReadThread::PostHangupRequest() {
  PostMessageA(FNotifyWnd, UM_COMMHANGUP, 0, 0);
}

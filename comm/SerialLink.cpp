// TSerialLink: settings and their mapping onto the device, the hidden window, and the port's
// lifecycle (open, workers, send, stop).
#include "SerialLink.h"

#include "CommMessages.h"
#include "CommsLog.h"
#include "LocalBlock.h"
#include "ReadThread.h"
#include "WorkerStop.h"
#include "WriteThread.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::array<DWORD, 15> BaudRates = {
    CBR_110,   CBR_300,   CBR_600,   CBR_1200,  CBR_2400,   CBR_4800,   CBR_9600,  CBR_14400,
    CBR_19200, CBR_38400, CBR_56000, CBR_57600, CBR_115200, CBR_128000, CBR_256000};
constexpr std::array<BYTE, 4> Parities = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY};
constexpr std::array<BYTE, 5> ByteSizes = {4, 5, 6, 7, 8};
constexpr std::array<BYTE, 3> StopBitCounts = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
// Indexed by TCommEvent's ordinal.
constexpr std::array<DWORD, 13> EventMasks = {EV_BREAK,  EV_CTS,    EV_DSR,    EV_ERR,  EV_EVENT1,
                                              EV_EVENT2, EV_PERR,   EV_RING,   EV_RLSD, EV_RX80FULL,
                                              EV_RXCHAR, EV_RXFLAG, EV_TXEMPTY};

// A value whose ordinal the table does not hold (only a cast can make one) leaves the DCB member
// as the device reported it.
template <typename Table, typename Member, typename Enum>
void MapInto(const Table& Values, Enum Value, Member& Target) {
  const auto Ordinal = static_cast<std::size_t>(Value);
  if (Ordinal < Values.size()) {
    Target = static_cast<Member>(Values[Ordinal]);
  }
}

constexpr DWORD ReadIntervalMs = 250;

// The DCB's bit fields fill the 32-bit word that follows BaudRate in the structure's documented
// layout (wReserved follows it).
constexpr std::size_t DcbFlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == DcbFlagWordOffset + sizeof(DWORD));

}  // namespace

const TMetaClass& TSerialLink::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TSerialLink, TComponent>("TSerialLink")
          .Enumeration("Port", &TSerialLink::Port, &TSerialLink::SetPort,
                       {"tptNone", "tptOne", "tptTwo", "tptThree", "tptFour", "tptFive", "tptSix",
                        "tptSeven", "tptEight"},
                       tptNone)
          .Enumeration("BaudRate", &TSerialLink::BaudRate, &TSerialLink::SetBaudRate,
                       {"tbr110", "tbr300", "tbr600", "tbr1200", "tbr2400", "tbr4800", "tbr9600",
                        "tbr14400", "tbr19200", "tbr38400", "tbr56000", "tbr57600", "tbr115200",
                        "tbr128000", "tbr256000"},
                       tbr9600)
          .Enumeration("Parity", &TSerialLink::Parity, &TSerialLink::SetParity,
                       {"tpNone", "tpOdd", "tpEven", "tpMark"}, tpNone)
          .Enumeration("DataBits", &TSerialLink::DataBits, &TSerialLink::SetDataBits,
                       {"tdbFour", "tdbFive", "tdbSix", "tdbSeven", "tdbEight"}, tdbEight)
          .Enumeration("StopBits", &TSerialLink::StopBits, &TSerialLink::SetStopBits,
                       {"tsbOne", "tsbOnePointFive", "tsbTwo"}, tsbOne)
          .Integer("WriteBufferSize", &TSerialLink::WriteBufferSize,
                   &TSerialLink::SetWriteBufferSize, 2048)
          .Integer("ReadBufferSize", &TSerialLink::ReadBufferSize, &TSerialLink::SetReadBufferSize,
                   2048)
          .Integer("RxFullCount", &TSerialLink::RxFullCount, &TSerialLink::SetRxFullCount, 1024)
          .Integer("TxLowCount", &TSerialLink::TxLowCount, &TSerialLink::SetTxLowCount, 1024)
          .Integer("XonLim", &TSerialLink::XonLim, &TSerialLink::SetXonLim, 100)
          .Integer("XoffLim", &TSerialLink::XoffLim, &TSerialLink::SetXoffLim, 1024)
          .Set("Events", &TSerialLink::Events, &TSerialLink::SetEvents,
               {"tceBreak", "tceCts", "tceDsr", "tceErr", "tceEvent1", "tceEvent2", "tcePErr",
                "tceRing", "tceRlsd", "tceRx80full", "tceRxChar", "tceRxFlag", "tceTxEmpty"},
               TCommEvents{})
          .Set("Flags", &TSerialLink::Flags, &TSerialLink::SetFlags,
               {"tfcBinary", "tfcRtsDisable", "tfcParity", "tfcCtsFlow", "tfcDsrFlow", "tfcD1",
                "tfcD2", "tfcDtrDisable", "tfcOutX", "tfcInX", "tfcPeChar", "tfcNull", "tfcChEvt",
                "tfcDtrFlow", "tfcRtsFlow", "tfcD3"},
               TFlags{tfcCtsFlow, tfcDsrFlow, tfcDtrFlow, tfcRtsFlow})
          .String("CommsLogFileName", &TSerialLink::CommsLogFileName,
                  &TSerialLink::SetCommsLogFileName)
          .Event("OnReceiveData", &TSerialLink::OnReceiveData, &TSerialLink::SetOnReceiveData)
          .Event("OnRequestHangup", &TSerialLink::OnRequestHangup, &TSerialLink::SetOnRequestHangup)
          .Register();
  return Info;
}

TSerialLink::TSerialLink(TComponent* AOwner)
    : TComponent(AOwner),
      FPortNumber(tptNone),
      FSpeed(tbr9600),
      FParityMode(tpNone),
      FCharBits(tdbEight),
      FStopBitCount(tsbOne),
      FInQueueSize(2048),
      FOutQueueSize(2048),
      FRxFullMark(1024),
      FTxLowMark(1024),
      FReadThread(nullptr),
      FWriteThread(nullptr),
      FCommHandle(nullptr) {
  AssignLogFileName("");
  FLogName.clear();
  if (!ComponentState().Contains(csDesigning)) {
    FNotifyWnd = AllocateHWnd([this](TMessage& Message) { CommWndProc(Message); });
  }
}

TSerialLink::~TSerialLink() {
  // Released by handle rather than by the design state now: a window allocated at construction
  // is never left behind, whatever the state became since.
  if (FNotifyWnd != nullptr) {
    // Data blocks posted to the window and not delivered yet would be dropped with it: they belong
    // to this component by now, so they are released here rather than lost.
    MSG Pending;
    while (PeekMessageA(&Pending, FNotifyWnd, UM_COMMDATA, UM_COMMDATA, PM_REMOVE)) {
      LocalFree(reinterpret_cast<HLOCAL>(Pending.lParam));
    }
    DeallocateHWnd(FNotifyWnd);
    FNotifyWnd = nullptr;
  }
  // A start that returned false leaves its log open (StartComm): written out and closed here, so
  // that neither its lines nor its file outlive the component. A destructor raises nothing: a
  // failure to write them out is reported instead.
  try {
    CloseCommsLog(this);
  } catch (const EInOutError& Error) {
    ReportLogFailure(Error);
  }
}

// ---- Settings -----------------------------------------------------------------------------------

void TSerialLink::ChangeCommState(const std::function<void(DCB&)>& Change) {
  if (FCommHandle == nullptr) {
    return;
  }
  DCB Dcb{};
  Dcb.DCBlength = sizeof(DCB);
  GetCommState(FCommHandle, &Dcb);
  Change(Dcb);
  SetCommState(FCommHandle, &Dcb);
}

void TSerialLink::SetPort(TPort Value) {
  FPortNumber = Value;
}

void TSerialLink::SetBaudRate(TBaudRate Value) {
  FSpeed = Value;
  ChangeCommState([Value](DCB& Dcb) { MapInto(BaudRates, Value, Dcb.BaudRate); });
}

void TSerialLink::SetParity(TParity Value) {
  FParityMode = Value;
  ChangeCommState([Value](DCB& Dcb) { MapInto(Parities, Value, Dcb.Parity); });
}

void TSerialLink::SetDataBits(TDataBits Value) {
  FCharBits = Value;
  ChangeCommState([Value](DCB& Dcb) { MapInto(ByteSizes, Value, Dcb.ByteSize); });
}

void TSerialLink::SetStopBits(TStopBits Value) {
  FStopBitCount = Value;
  ChangeCommState([Value](DCB& Dcb) { MapInto(StopBitCounts, Value, Dcb.StopBits); });
}

void TSerialLink::SetWriteBufferSize(WORD Value) {
  FOutQueueSize = Value;
  if (FCommHandle != nullptr) {
    SetupComm(FCommHandle, FInQueueSize, FOutQueueSize);
  }
}

void TSerialLink::SetReadBufferSize(WORD Value) {
  FInQueueSize = Value;
  if (FCommHandle != nullptr) {
    SetupComm(FCommHandle, FInQueueSize, FOutQueueSize);
  }
}

void TSerialLink::SetRxFullCount(WORD Value) {
  FRxFullMark = Value;
}

void TSerialLink::SetTxLowCount(WORD Value) {
  FTxLowMark = Value;
}

void TSerialLink::SetXonLim(WORD Value) {
  FXonLimit = Value;
  ChangeCommState([Value](DCB& Dcb) { Dcb.XonLim = Value; });
}

void TSerialLink::SetXoffLim(WORD Value) {
  FXoffLimit = Value;
  ChangeCommState([Value](DCB& Dcb) { Dcb.XoffLim = Value; });
}

void TSerialLink::SetEvents(TCommEvents Value) {
  FWatchedEvents = Value;
  if (FCommHandle == nullptr) {
    return;
  }
  DWORD Mask = 0;
  for (std::size_t Ordinal = 0; Ordinal < EventMasks.size(); ++Ordinal) {
    if (Value.Contains(static_cast<TCommEvent>(Ordinal))) {
      Mask |= EventMasks[Ordinal];
    }
  }
  SetCommMask(FCommHandle, Mask);
}

void TSerialLink::SetFlags(TFlags Value) {
  FControlFlags = Value;
  // The set's word replaces the whole DCB flag word by bit position; bits 16 to 31 become 0.
  ChangeCommState([Value](DCB& Dcb) {
    const DWORD Word = Value.Word();
    std::memcpy(reinterpret_cast<unsigned char*>(&Dcb) + DcbFlagWordOffset, &Word, sizeof Word);
  });
}

void TSerialLink::SetCommsLogFileName(std::string Value) {
  AssignLogFileName(Value);
  FLogName = std::move(Value);
}

// ---- Notifications ------------------------------------------------------------------------------

void TSerialLink::CommWndProc(TMessage& Message) {
  switch (Message.Msg) {
    case UM_COMMDATA: {
      // The block is the handler's buffer itself. It is released when the handler returns, and
      // also when it raises: the exception goes on to the platform's handling, the block does
      // not leak.
      const TLocalBlock Block(reinterpret_cast<void*>(Message.LParam));
      ReceiveData(Block.Get(), static_cast<WORD>(Message.WParam & 0xFFFF));
      break;
    }
    case UM_COMMHANGUP:
      RequestHangup();
      break;
    default:
      break;
  }
}

void TSerialLink::ReceiveData(char* Buffer, WORD BufferLength) {
  if (FOnReceiveData) {
    FOnReceiveData(Buffer, BufferLength);
  }
}

void TSerialLink::RequestHangup() {
  if (FOnRequestHangup) {
    FOnRequestHangup(this);
  }
}

// ---- Lifecycle ----------------------------------------------------------------------------------

bool TSerialLink::StartComm() {
  if (FCommHandle != nullptr) {
    return false;
  }
  if (!FLogName.empty()) {
    OpenCommsLog(FLogName, this);
  }

  // The device namespace form "\\.\COMn", which Win32 documents for every port number.
  const char Name[] = {'\\', '\\', '.', '\\', 'C', 'O', 'M', static_cast<char>(0x30 + FPortNumber),
                       '\0'};
  HANDLE Handle = CreateFileA(Name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  // From here on, a false return leaves the comms log this start opened open: what is logged
  // later (a SendData's line, say) goes into it instead of raising. A later start with a name
  // creates it anew; this component's next stop, or its destruction, closes it.
  if (Handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (GetFileType(Handle) != FILE_TYPE_CHAR) {
    CloseHandle(Handle);
    return false;
  }
  FCommHandle = Handle;

  // A read returns once bytes have come and the line has been quiet for 250 ms, or its buffer is
  // full; writes have no time-out. The read worker relies on this.
  COMMTIMEOUTS Timeouts{ReadIntervalMs, 0, 0, 0, 0};
  SetCommTimeouts(FCommHandle, &Timeouts);

  SetBaudRate(FSpeed);
  SetParity(FParityMode);
  SetDataBits(FCharBits);
  SetStopBits(FStopBitCount);
  SetEvents(FWatchedEvents);

  FCloseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (FCloseEvent == nullptr) {
    const DWORD Error = GetLastError();
    // The device is closed before the line is written, so that a log failure raised from the line
    // cannot leave it open.
    CloseHandle(FCommHandle);
    FCommHandle = nullptr;
    LogLastError(Error, "Unable to CreateEvent: ");
    return false;
  }

  try {
    FReadThread = new TReadThread(true);
  } catch (...) {
    LogLastError(GetLastError(), "Unable to create Read thread");
    throw ECommsError("Unable to create Read thread");
  }
  FReadThread->FCommHandle = FCommHandle;
  FReadThread->FCloseEvent = FCloseEvent;
  FReadThread->FNotifyWnd = FNotifyWnd;
  FReadThread->Resume();
  SetThreadPriority(FReadThread->Handle(), THREAD_PRIORITY_HIGHEST);

  try {
    FWriteThread = new TWriteThread(true);
  } catch (...) {
    LogLastError(GetLastError(), "Unable to create Write thread");
    throw ECommsError("Unable to create Write thread");
  }
  FWriteThread->FCommHandle = FCommHandle;
  FWriteThread->FCloseEvent = FCloseEvent;
  FWriteThread->FNotifyWnd = FNotifyWnd;
  FWriteThread->Resume();
  SetThreadPriority(FWriteThread->Handle(), THREAD_PRIORITY_ABOVE_NORMAL);
  return true;
}

void TSerialLink::StopComm() {
  if (FCommHandle == nullptr) {
    return;
  }
  WriteLog("Stopping the Comm");
  CloseReadThread();
  CloseWriteThread();
  CloseHandle(FCloseEvent);
  FCloseEvent = nullptr;
  CloseHandle(FCommHandle);
  FCommHandle = nullptr;
  // The log this component's start opened, whether or not its name is still set; a log opened
  // by another component is left to that component's stop.
  CloseCommsLog(this);
}

void TSerialLink::CloseReadThread() {
  StopWorker(FReadThread, FCloseEvent, FCommHandle, PURGE_RXABORT | PURGE_RXCLEAR,
             "Closing Read Thread ", "Read thread not exiting.  Terminating it.");
}

void TSerialLink::CloseWriteThread() {
  StopWorker(FWriteThread, FCloseEvent, FCommHandle, PURGE_TXABORT | PURGE_TXCLEAR,
             "Closing Write Thread", "Write thread not exiting.  Terminating it.");
}

bool TSerialLink::SendData(const void* Buffer, WORD Count) {
  if (FWriteThread == nullptr) {
    WriteLog("Write thread not created");
    return false;
  }
  // Count + 1 zero-filled bytes: the text carries its trailing NUL.
  TLocalBlock Block = TLocalBlock::Allocate(static_cast<SIZE_T>(Count) + 1);
  if (!Block) {
    LogLastError(GetLastError(), "LocalAlloc: ");
    return false;
  }
  if (Count > 0) {
    std::memcpy(Block.Get(), Buffer, Count);
  }
  if (PostThreadMessageA(FWriteThread->ThreadID(), UM_COMMWRITE, Count,
                         reinterpret_cast<LPARAM>(Block.Get()))) {
    Block.Release();  // the write worker owns the block now
    return true;
  }
  // A refused post leaves the block with its sender, which releases it, also when the line
  // below raises a log failure.
  WriteLog("Failed to Post to Write thread. ");
  return false;
}

bool TSerialLink::Delay(int Milliseconds) {
  if (Milliseconds <= 0) {
    return true;
  }
  const DWORD Start = timeGetTime();
  const auto Wanted = static_cast<DWORD>(Milliseconds);
  // Unsigned subtraction is the elapsed time modulo 2^32, so the wrap of the clock is harmless.
  while (static_cast<DWORD>(timeGetTime() - Start) < Wanted) {
  }
  return true;
}

// Unit SerialLink: TSerialLink, the reusable serial port component, with its types.
//
// One TSerialLink owns one serial device at a time. Between StartComm and StopComm it owns the
// device handle, a manual-reset stop event and two worker threads: TReadThread hands received bytes
// to the owner as UM_COMMDATA posted to the hidden window FNotifyWnd, TWriteThread writes the
// blocks SendData posts to it as UM_COMMWRITE (CommMessages.h). CommWndProc turns the workers'
// messages into OnReceiveData and OnRequestHangup on the thread that created the component.
//
// Threads: everything here is called on the owner's thread (the thread that created the
// component and runs its message loop), except LogFileName, which the log writer reads from every
// thread under LogLock.
#pragma once

#include <windows.h>

#include <vcl/Classes.h>
#include <vcl/SysUtils.h>
#include <vcl/TSet.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// The digit of the device name StartComm opens: tptOne is COM1 ... tptEight COM8; tptNone gives
// COM0, which never opens.
enum TPort : std::uint8_t {
  tptNone,
  tptOne,
  tptTwo,
  tptThree,
  tptFour,
  tptFive,
  tptSix,
  tptSeven,
  tptEight
};

enum TBaudRate : std::uint8_t {
  tbr110,
  tbr300,
  tbr600,
  tbr1200,
  tbr2400,
  tbr4800,
  tbr9600,
  tbr14400,
  tbr19200,
  tbr38400,
  tbr56000,
  tbr57600,
  tbr115200,
  tbr128000,
  tbr256000
};

// Space parity is not offered.
enum TParity : std::uint8_t { tpNone, tpOdd, tpEven, tpMark };

enum TDataBits : std::uint8_t { tdbFour, tdbFive, tdbSix, tdbSeven, tdbEight };

enum TStopBits : std::uint8_t { tsbOne, tsbOnePointFive, tsbTwo };

enum TCommEvent : std::uint8_t {
  tceBreak,
  tceCts,
  tceDsr,
  tceErr,
  tceEvent1,
  tceEvent2,
  tcePErr,
  tceRing,
  tceRlsd,
  tceRx80full,
  tceRxChar,
  tceRxFlag,
  tceTxEmpty
};

// The members' names are historical: the set's word replaces the DCB flag word bit by bit, so a
// member lands on the DCB bit field at its bit position, whatever its name says (tfcRtsDisable,
// bit 1, is fParity).
enum TFlag : std::uint8_t {
  tfcBinary,
  tfcRtsDisable,
  tfcParity,
  tfcCtsFlow,
  tfcDsrFlow,
  tfcD1,
  tfcD2,
  tfcDtrDisable,
  tfcOutX,
  tfcInX,
  tfcPeChar,
  tfcNull,
  tfcChEvt,
  tfcDtrFlow,
  tfcRtsFlow,
  tfcD3
};

// Stored as 16-bit words, member i as bit i; TFlags's word goes to the device as it is.
using TCommEvents = TSet<TCommEvent>;
using TFlags = TSet<TFlag>;

// The owner's receive handler. Buffer holds BufferLength bytes followed by one NUL byte and is
// valid only during the call: it is the read worker's block itself, released when the handler
// returns.
using TReceiveDataEvent = std::function<void(char* Buffer, WORD BufferLength)>;

// Raised by StartComm when a worker thread cannot be created; the component is then half open
// and StopComm closes it.
class ECommsError : public Exception {
 public:
  using Exception::Exception;
};

// The process-wide switch of the comms log, empty at start-up. Assigning CommsLogFileName on any
// TSerialLink sets it; constructing any TSerialLink empties it. WriteLog writes only while it is
// not empty. Read it only under LogLock and assign it only with AssignLogFileName (CommsLog.h):
// worker threads read it.
extern std::string LogFileName;

class TReadThread;
class TWriteThread;

class TSerialLink : public TComponent {
 public:
  // Closed, with the constructor's values (not the published defaults: XonLim and XoffLim 0, Flags
  // []). Outside the design state it allocates the hidden window FNotifyWnd on the calling
  // thread. Empties LogFileName, which switches the comms log off for every component.
  explicit TSerialLink(TComponent* AOwner);
  // Releases the hidden window, and the data blocks still queued for it, and closes the comms log
  // if a start of this component that returned false left it open. Does not stop an open port:
  // the owner calls StopComm first.
  ~TSerialLink() override;

  TSerialLink(const TSerialLink&) = delete;
  TSerialLink& operator=(const TSerialLink&) = delete;

  // The published properties below, in declared order, with their table defaults: these decide
  // only what a form description leaves out. XonLim 100, XoffLim 1024 and Flags [tfcCtsFlow,
  // tfcDsrFlow, tfcDtrFlow, tfcRtsFlow] differ from the constructor's values, which govern a new
  // component and every property a description leaves out.
  static const TMetaClass& ClassInfo();

  // ---- Lifecycle ---------------------------------------------------------------------------
  // Opens COM<Port>, applies BaudRate, Parity, DataBits, StopBits and Events, creates the stop
  // event and starts both workers. False (component left closed) when already open, when the
  // device cannot be opened or is not a character device, or when the stop event cannot be made;
  // the comms log it opened then stays open, so later lines go into it, until a start with a log
  // name creates it anew, or this component's next stop or its destruction closes it. Raises
  // ECommsError when a worker cannot be created (half open), EInOutError from the log.
  bool StartComm();
  // Stops both workers (each given 10000 ms, then ended without its cooperation and kept for good,
  // WorkerStop.h), closes the stop event and the device, then the comms log this component
  // opened. Does nothing when closed.
  void StopComm();
  // Queues Count bytes to the write worker and returns at once: true when the block was posted
  // (not written). False, with a log line, when there is no write worker, when its queue refuses
  // the post (not taking messages yet, or ended), or when no block can be allocated.
  bool SendData(const void* Buffer, WORD Count);
  // Busy-waits Milliseconds on timeGetTime (wrap-safe) without dispatching messages. Always true.
  bool Delay(int Milliseconds);

  // ---- Published properties -------------------------------------------------------------------
  // Each setter stores into its field first; only when the port is open does it touch the device
  // (one GetCommState/SetCommState per call for the DCB ones; results ignored).
  TPort Port() const { return FPortNumber; }
  void SetPort(TPort Value);  // stored only, used by the next StartComm
  TBaudRate BaudRate() const { return FSpeed; }
  void SetBaudRate(TBaudRate Value);
  TParity Parity() const { return FParityMode; }
  void SetParity(TParity Value);
  TDataBits DataBits() const { return FCharBits; }
  void SetDataBits(TDataBits Value);
  TStopBits StopBits() const { return FStopBitCount; }
  void SetStopBits(TStopBits Value);
  WORD WriteBufferSize() const { return FOutQueueSize; }
  void SetWriteBufferSize(WORD Value);  // SetupComm(in, out) when open
  WORD ReadBufferSize() const { return FInQueueSize; }
  void SetReadBufferSize(WORD Value);
  WORD RxFullCount() const { return FRxFullMark; }
  void SetRxFullCount(WORD Value);  // stored only; never reaches the device
  WORD TxLowCount() const { return FTxLowMark; }
  void SetTxLowCount(WORD Value);  // stored only; never reaches the device
  WORD XonLim() const { return FXonLimit; }
  void SetXonLim(WORD Value);
  WORD XoffLim() const { return FXoffLimit; }
  void SetXoffLim(WORD Value);
  TCommEvents Events() const { return FWatchedEvents; }
  void SetEvents(TCommEvents Value);  // SetCommMask with the whole new mask when open
  TFlags Flags() const { return FControlFlags; }
  void SetFlags(TFlags Value);  // replaces the whole DCB flag word when open
  const std::string& CommsLogFileName() const { return FLogName; }
  // Writes LogFileName first, then FLogName. Opens and closes no file.
  void SetCommsLogFileName(std::string Value);
  TReceiveDataEvent OnReceiveData() const { return FOnReceiveData; }
  void SetOnReceiveData(TReceiveDataEvent Value) { FOnReceiveData = std::move(Value); }
  TNotifyEvent OnRequestHangup() const { return FOnRequestHangup; }
  void SetOnRequestHangup(TNotifyEvent Value) { FOnRequestHangup = std::move(Value); }

  // The hidden window's message procedure, run on the owner's thread: UM_COMMDATA fires
  // OnReceiveData with the block and then releases it (also with no handler assigned);
  // UM_COMMHANGUP fires OnRequestHangup. Other messages: nothing, Result stays 0.
  void CommWndProc(TMessage& Message);

 private:
  // Tests look at the private state (handles, workers) through this.
  friend struct TSerialLinkInternals;

  void ReceiveData(char* Buffer, WORD BufferLength);
  void RequestHangup();
  void CloseReadThread();
  void CloseWriteThread();
  // Read-modify-write of the device's DCB through Change, when the port is open.
  void ChangeCommState(const std::function<void(DCB&)>& Change);

  TPort FPortNumber;
  TBaudRate FSpeed;
  TParity FParityMode;
  TDataBits FCharBits;
  TStopBits FStopBitCount;
  WORD FInQueueSize;
  WORD FOutQueueSize;
  WORD FRxFullMark;
  WORD FTxLowMark;
  WORD FXonLimit = 0;
  WORD FXoffLimit = 0;
  TCommEvents FWatchedEvents;
  TFlags FControlFlags;
  TReadThread* FReadThread;    // owned while the port is open; null otherwise
  TWriteThread* FWriteThread;  // owned while the port is open; null otherwise
  std::string FLogName;
  HANDLE FCommHandle;  // 0 when closed: this field alone tells open from closed
  HANDLE FCloseEvent = nullptr;
  TReceiveDataEvent FOnReceiveData;
  TNotifyEvent FOnRequestHangup;
  HWND FNotifyWnd = nullptr;
};

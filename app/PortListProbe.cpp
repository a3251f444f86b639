#include "PortListProbe.h"

#include "Main.h"

#include <utility>

namespace {

// The window's link settings, all but the port (each row sets its own) and the events and log
// name (the probe binds its own handler; the log name is one per process).
void CopyLinkSettings(const TSerialLink& From, TSerialLink& To) {
  To.SetBaudRate(From.BaudRate());
  To.SetParity(From.Parity());
  To.SetDataBits(From.DataBits());
  To.SetStopBits(From.StopBits());
  To.SetWriteBufferSize(From.WriteBufferSize());
  To.SetReadBufferSize(From.ReadBufferSize());
  To.SetRxFullCount(From.RxFullCount());
  To.SetTxLowCount(From.TxLowCount());
  To.SetXonLim(From.XonLim());
  To.SetXoffLim(From.XoffLim());
  To.SetEvents(From.Events());
  To.SetFlags(From.Flags());
}

// An idle timer of the given interval: a new timer runs as soon as it has a handler, so it is
// turned off first.
TTimer* NewTimer(TComponent* Owner, UINT Interval, TNotifyEvent OnTimer) {
  auto* Timer = new TTimer(Owner);
  Timer->SetEnabled(false);
  Timer->SetInterval(Interval);
  Timer->SetOnTimer(std::move(OnTimer));
  return Timer;
}

}  // namespace

TPortListProbe::TPortListProbe(TComponent* AOwner, const TForm1& Pattern, std::vector<TPort> Ports,
                               TOpenWait Wait)
    : TComponent(AOwner), FPorts(std::move(Ports)), FLineBuffer(NewLineBuffer()) {
  // Components created here are owned, and freed, by this one (TComponent's ownership).
  FComm = new TSerialLink(this);
  CopyLinkSettings(*Pattern.Comm1, *FComm);
  FComm->SetOnReceiveData(
      [this](char* Buffer, WORD BufferLength) { Probe().Receive(Buffer, BufferLength); });

  // No parent: the memo is never shown, and wraps at its own width in its own font.
  FMemo = new TMemo(this);
  const TMemo& Shown = *Pattern.Memo1;
  FMemo->SetBounds(Shown.Left(), Shown.Top(), Shown.Width(), Shown.Height());
  FMemo->Font().Assign(Shown.Font());
  FMemo->SetWordWrap(Shown.WordWrap());
  FMemo->SetWantReturns(Shown.WantReturns());
  FMemo->SetText(Shown.Text());

  FNextPortTimer = NewTimer(this, Pattern.Timer1->Interval(),
                            [this](TObject* /*Sender*/) { Probe().NextPortStep(); });
  FAth3Timer = NewTimer(this, Pattern.Timer3->Interval(),
                        [this](TObject* /*Sender*/) { Probe().Ath3Step(); });
  FResultTimer = NewTimer(this, Pattern.Timer2->Interval(),
                          [this](TObject* /*Sender*/) { Probe().ResultStep(); });
  if (Wait == owTimer) {
    FOpenWaitTimer =
        NewTimer(this, OpenToAti3Delay, [this](TObject* /*Sender*/) { Probe().OpenWaitStep(); });
  }

  FCells.reserve(FPorts.size());
  for (std::size_t Row = 0; Row < FPorts.size(); ++Row) {
    FCells.emplace_back(new TPanel(this), new TPanel(this));
  }
}

TPortListProbe::~TPortListProbe() {
  if (FPortOpened) {
    FComm->StopComm();
  }
}

void TPortListProbe::Start(TScanWatch::TScanEnd OnEnd) {
  FWatch = std::make_unique<TScanWatch>(
      *FNextPortTimer, [this] { return Probe(); }, std::move(OnEnd));
  FNextPortTimer->SetEnabled(true);
}

TPortProbe TPortListProbe::Probe() {
  return TPortProbe(
      {*FComm, *FMemo, *FNextPortTimer, *FAth3Timer, *FResultTimer, FOpenWaitTimer, nullptr},
      {FPortIndex, FPortOpened, FLineBuffer, FReceiving},
      {static_cast<std::int32_t>(FPorts.size()),
       [this](std::int32_t Index) -> std::optional<TProbeRow> {
         if (Index < 1 || Index > static_cast<std::int32_t>(FPorts.size())) {
           return std::nullopt;
         }
         const auto Row = static_cast<std::size_t>(Index - 1);
         return TProbeRow{FPorts[Row], FCells[Row].first, FCells[Row].second};
       }});
}

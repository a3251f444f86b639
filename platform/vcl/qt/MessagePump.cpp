#include "MessagePump.h"

#include <vcl/ExceptionHook.h>

#include <windows.h>
#include <win32ext/message_pump.h>

#include <QAbstractEventDispatcher>

#include <algorithm>

namespace vcl::detail {

namespace {

// Posted messages handled in one go before Qt gets its turn again.
constexpr int kBatch = 1000;
// Timer ticks handled in one go: each due timer yields one.
constexpr int kTickBatch = 256;

TMessagePump* ThePump = nullptr;

}  // namespace

TMessagePump* MainPump() {
  return ThePump;
}
void SetMainPump(TMessagePump* Pump) {
  ThePump = Pump;
}

TMessagePump::TMessagePump(TPumpHost& Host)
    : FHost(Host),
      FWake(win32ext::queue_wake_fd(), QSocketNotifier::Read),
      FThreadId(GetCurrentThreadId()) {
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FWake, &QSocketNotifier::activated, this, [this] {
    DrainPosted();
    Rearm();
  });
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] { TimerDue(); });
  if (QAbstractEventDispatcher* Dispatcher = QAbstractEventDispatcher::instance()) {
    QObject::connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                     [this] { Rearm(); });
  }
}

bool TMessagePump::OnItsThread() const {
  return GetCurrentThreadId() == FThreadId;
}

void TMessagePump::Rearm() {
  if (FInTimerDue) {
    return;
  }
  const auto Due = win32ext::next_timer_due();
  if (!Due) {
    FTimer.stop();
    return;
  }
  const int Milliseconds = static_cast<int>(std::clamp<long long>(Due->count(), 0, 1 << 30));
  if (!FTimer.isActive() || FTimer.remainingTime() != Milliseconds) {
    FTimer.start(Milliseconds);
  }
}

void TMessagePump::Dispatch(const MSG& Message) {
  if (Message.message == WM_QUIT) {
    FHost.QuitReceived();
    return;
  }
  TranslateMessage(&Message);
  try {
    DispatchMessageA(&Message);
  } catch (...) {
    HandleEventException(nullptr);
  }
}

void TMessagePump::DrainPosted() {
  for (int Count = 0; Count < kBatch; ++Count) {
    MSG Message{};
    if (!PeekMessageA(&Message, nullptr, 0, 0, PM_NOREMOVE)) {
      return;
    }
    // The queue makes a tick only when no posted message waits: what is left are ticks, and
    // they wait for input and painting.
    if (Message.message == WM_TIMER) {
      return;
    }
    if (!PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
      return;
    }
    Dispatch(Message);
  }
}

void TMessagePump::TimerDue() {
  FInTimerDue = true;
  DrainPosted();
  // Input and painting already waiting go before the tick; the posted messages their handlers
  // made go right after them, still before it.
  FHost.HandlePendingInput();
  DrainPosted();
  for (int Count = 0; Count < kTickBatch; ++Count) {
    MSG Message{};
    if (!PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
      break;
    }
    Dispatch(Message);
  }
  FInTimerDue = false;
  Rearm();
}

}  // namespace vcl::detail

#include "QuitOnSignal.h"

#include <pthread.h>
#include <signal.h>

namespace {

sigset_t QuitSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  return Set;
}

}  // namespace

TQuitOnSignal::TQuitOnSignal() {
  const sigset_t Set = QuitSignals();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

TQuitOnSignal::~TQuitOnSignal() {
  if (FWatcher.joinable()) {
    FStopping = true;
    // The watcher sleeps in sigwait; a signal aimed at it alone wakes it to see FStopping.
    pthread_kill(FWatcher.native_handle(), SIGTERM);
    FWatcher.join();
  }
  // Left blocked: the program is ending, and a late Ctrl-C must not cut its last output short.
}

void TQuitOnSignal::Arm() {
  const DWORD MainThreadId = GetCurrentThreadId();
  FWatcher = std::thread([this, MainThreadId] { Watch(MainThreadId); });
}

void TQuitOnSignal::Watch(DWORD MainThreadId) {
  const sigset_t Set = QuitSignals();
  for (;;) {
    int Number = 0;
    if (sigwait(&Set, &Number) != 0) {
      continue;
    }
    if (FStopping) {
      return;
    }
    int None = 0;
    FSignal.compare_exchange_strong(None, Number);
    // Repeated signals post again: harmless, the loop is leaving already.
    PostThreadMessageA(MainThreadId, WM_QUIT, 0, 0);
  }
}

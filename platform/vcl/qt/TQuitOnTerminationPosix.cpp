// The POSIX side of TQuitOnTermination: SIGINT and SIGTERM are blocked in every thread (each
// inherits the mask of the thread that starts it, hence "first thing in main") and one watcher
// thread takes them with sigwait, so no code of the program ever runs in a signal handler.
#include <vcl/TQuitOnTermination.h>

#include <windows.h>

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

TQuitOnTermination::TQuitOnTermination() {
  const sigset_t Set = QuitSignals();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  // The queue must exist before a request can come, or the watcher's WM_QUIT would find no
  // thread to take it.
  MSG Message{};
  PeekMessageA(&Message, nullptr, 0, 0, PM_NOREMOVE);
  const DWORD MainThreadId = GetCurrentThreadId();
  FWatcher = std::thread([this, MainThreadId] { Watch(MainThreadId); });
}

TQuitOnTermination::~TQuitOnTermination() {
  FStopping = true;
  // The watcher sleeps in sigwait; a signal aimed at it alone wakes it to see FStopping.
  pthread_kill(FWatcher.native_handle(), SIGTERM);
  FWatcher.join();
  // Left blocked: the program is ending, and a late Ctrl-C must not cut its last output short.
}

int TQuitOnTermination::RequestExitStatus() const {
  const int Signal = FRequest.load();
  return Signal != 0 ? 128 + Signal : 0;
}

void TQuitOnTermination::Watch(unsigned long MainThreadId) {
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
    FRequest.compare_exchange_strong(None, Number);
    // Repeated requests post again: harmless, the loop is leaving already.
    PostThreadMessageA(static_cast<DWORD>(MainThreadId), WM_QUIT, 0, 0);
  }
}

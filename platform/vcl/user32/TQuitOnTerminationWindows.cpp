// The Windows side of TQuitOnTermination: the console's control handler (Ctrl-C, Ctrl-Break,
// the console closing, the session ending) runs on a thread the system starts for it, so it only
// records the request and posts WM_QUIT to the main thread. The watcher thread of the POSIX side
// is not needed here and stays empty.
#include <vcl/TQuitOnTermination.h>

#include <windows.h>

namespace {

// The one object of the program (it is made first thing in main) and its main thread.
std::atomic<std::atomic<int>*> Request{nullptr};
std::atomic<DWORD> MainThread{0};

// The exit status Windows gives a program that Ctrl-C ended (STATUS_CONTROL_C_EXIT).
constexpr int kControlCExit = static_cast<int>(0xC000013Au);

BOOL WINAPI OnControl(DWORD ControlType) {
  std::atomic<int>* Flag = Request.load();
  if (Flag == nullptr) {
    return FALSE;
  }
  int None = 0;
  Flag->compare_exchange_strong(None, static_cast<int>(ControlType) + 1);
  // Repeated requests post again: harmless, the loop is leaving already.
  PostThreadMessageA(MainThread.load(), WM_QUIT, 0, 0);
  return TRUE;
}

}  // namespace

TQuitOnTermination::TQuitOnTermination() {
  // The queue must exist before a request can come, or WM_QUIT would find no thread to take it.
  MSG Message{};
  PeekMessageA(&Message, nullptr, 0, 0, PM_NOREMOVE);
  MainThread = GetCurrentThreadId();
  Request = &FRequest;
  // A GUI program started from Explorer has no console, so nothing can send it Ctrl-C: the
  // handler is only for a program that has one (the report, or any program run in a console).
  FHandlesConsole = GetConsoleWindow() != nullptr;
  if (FHandlesConsole) {
    SetConsoleCtrlHandler(&OnControl, TRUE);
  }
}

TQuitOnTermination::~TQuitOnTermination() {
  if (FHandlesConsole) {
    SetConsoleCtrlHandler(&OnControl, FALSE);
  }
  Request = nullptr;
}

int TQuitOnTermination::RequestExitStatus() const {
  return FRequest.load() != 0 ? kControlCExit : 0;
}

void TQuitOnTermination::Watch(unsigned long) {}

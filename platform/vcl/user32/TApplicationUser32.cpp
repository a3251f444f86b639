// The application on USER32: the main thread's loop is the system's own, GetMessage,
// TranslateMessage and DispatchMessage, so Windows itself orders posted messages, input, painting
// and timer ticks. Run shows the main form first, unless the program draws on no display
// (UseNoDisplay): its windows then stay hidden and are drawn only into pictures.
#include <vcl/TApplication.h>

#include <vcl/Exception.h>
#include <vcl/ExceptionHook.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

TApplication TheApplication(nullptr);
// Set by UseNoDisplay: the main form is not shown.
bool ShowNoWindows = false;

void ApplicationExceptionHandler(TObject* Sender, const std::exception* E) {
  if (E != nullptr) {
    Application->HandleException(Sender, *E);
  } else {
    Application->HandleUnknownException(Sender);
  }
}

void Dispatch(const MSG& Message) {
  TranslateMessage(&Message);
  DispatchMessageA(&Message);
}

}  // namespace

TApplication* const Application = &TheApplication;

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  static const bool Started = [] {
    // The main thread's queue exists from here on, so messages posted to it before Run wait.
    MSG Message{};
    PeekMessageA(&Message, nullptr, 0, 0, PM_NOREMOVE);
    // The program scales its forms' designs to the screen itself (TForm), so the system must
    // not scale its windows' pictures as well.
    SetProcessDPIAware();
    SetApplicationExceptionHandler(&ApplicationExceptionHandler);
    // Forms left alive when the program ends are freed then, raising OnDestroy.
    std::atexit([] { TheApplication.FreeComponents(); });
    return true;
  }();
  (void)Started;
}

void TApplication::UseNoDisplay() {
  ShowNoWindows = true;
}

void TApplication::UseCallersConsole() {
  // A console program, or one whose output was redirected, has somewhere to write already.
  const HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (Output != nullptr && Output != INVALID_HANDLE_VALUE) {
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;  // started from Explorer or the Start menu: there is no console to write to
  }
  // The C run time took its streams from the handles the program was started with (none):
  // they are opened anew on the console now attached.
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
}

bool TApplication::DisplayAvailable() const {
  return true;
}

void TApplication::SetTitle(std::string Value) {
  FTitle = std::move(Value);
}

void TApplication::Run() {
  Initialize();
  if (FMainForm != nullptr && !ShowNoWindows && !FTerminated) {
    FMainForm->Show();
  }
  // A Terminate that came before Run (a quit request posted early) still counts.
  FRunning = true;
  MSG Message{};
  while (!FTerminated) {
    const BOOL Got = GetMessageA(&Message, nullptr, 0, 0);
    if (Got == 0) {
      FTerminated = true;  // WM_QUIT
    } else if (Got > 0) {
      Dispatch(Message);
    } else {
      break;  // the queue is gone: nothing more can come
    }
  }
  FRunning = false;
  // As at the program's end: every form goes, raising OnDestroy first.
  FreeComponents();
}

void TApplication::Terminate() {
  FTerminated = true;
  // Wakes a loop that waits in GetMessage; WM_NULL does nothing when dispatched.
  PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void TApplication::ProcessMessages() {
  Initialize();
  MSG Message{};
  while (!FTerminated && PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
    if (Message.message == WM_QUIT) {
      FTerminated = true;
      break;
    }
    Dispatch(Message);
  }
}

void TApplication::HandleMessage(int TimeoutMs) {
  Initialize();
  MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(TimeoutMs), QS_ALLINPUT);
  ProcessMessages();
}

void TApplication::ShowException(const std::exception& E) {
  std::fprintf(stderr, "%s: %s\n", FTitle.empty() ? "Exception" : FTitle.c_str(), E.what());
  std::fflush(stderr);
}

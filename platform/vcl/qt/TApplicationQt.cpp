#include <vcl/TApplication.h>

#include <vcl/Exception.h>
#include <vcl/ExceptionHook.h>

#include <windows.h>

#include "Accessibility.h"
#include "Gui.h"
#include "MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

TApplication TheApplication(nullptr);

void ApplicationExceptionHandler(TObject* Sender, const std::exception* E) {
  if (E != nullptr) {
    Application->HandleException(Sender, *E);
  } else {
    Application->HandleUnknownException(Sender);
  }
}

// The application as its pump's host: a WM_QUIT ends Run, and waiting input is Qt's to handle.
class TApplicationPumpHost final : public vcl::detail::TPumpHost {
 public:
  void QuitReceived() override { TheApplication.Terminate(); }
  void HandlePendingInput() override {
    // Socket notifiers are left out: the posted messages they would announce are the pump's to
    // drain, in its own order.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
  }
};

// Qt's own diagnostics (a missing XDG_RUNTIME_DIR, a font it substitutes) are debug output, where
// Qt itself sends them on Windows when a program has no console: a user or a script reading the
// programs' standard error sees only their own messages. A fatal one still goes to standard
// error, as it is the reason the program ends.
void QtMessageToDebugOutput(QtMsgType Type, const QMessageLogContext& /*Context*/,
                            const QString& Message) {
  const QByteArray Text = Message.toLocal8Bit();
  if (Type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", Text.constData());
    return;
  }
  OutputDebugStringA(Text.constData());
}

bool OnGuiThread() {
  return QCoreApplication::instance() != nullptr &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

TApplication* const Application = &TheApplication;

TApplication::~TApplication() {
  // Forms still alive here were freed at exit already (see Initialize). The Qt application
  // object is deliberately left alive (reachable, not leaked): Qt's own statics are gone by now.
}

void TApplication::Initialize() {
  if (QCoreApplication::instance() != nullptr && vcl::detail::MainPump() != nullptr) {
    return;
  }
  qInstallMessageHandler(&QtMessageToDebugOutput);
  if (QCoreApplication::instance() == nullptr) {
    // The program reads no command line: Qt gets a name only (the platform still comes from
    // QT_QPA_PLATFORM).
    static int Argc = 1;
    static char Name[] = "quorvant";
    static char* Argv[] = {Name, nullptr};
    // Lives until the process ends; see the destructor.
    new QApplication(Argc, Argv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  vcl::detail::InstallAccessibility();
  if (!FTitle.empty()) {
    SetTitle(FTitle);
  }
  // Both live as long as the queue the pump drives: the whole run.
  static TApplicationPumpHost PumpHost;
  vcl::detail::SetMainPump(new vcl::detail::TMessagePump(PumpHost));
  SetApplicationExceptionHandler(&ApplicationExceptionHandler);
  // Registered after Qt started, so it runs at exit before Qt's statics of that time are
  // destroyed: forms left alive are freed while their widgets can still go.
  std::atexit([] { TheApplication.FreeComponents(); });
}

void TApplication::UseNoDisplay() {
  if (QCoreApplication::instance() == nullptr) {
    // Qt reads the platform from here when the application object starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

void TApplication::UseCallersConsole() {
  // A Linux program always has the standard streams its caller gave it.
}

bool TApplication::DisplayAvailable() const {
  if (QCoreApplication::instance() != nullptr) {
    return true;
  }
  const auto Set = [](const char* Name) { return !qEnvironmentVariableIsEmpty(Name); };
  if (Set("QT_QPA_PLATFORM")) {
    // An explicit platform: only the X11 and Wayland ones need a display server named; others
    // (offscreen, minimal, a frame buffer) draw where they are told and are let try.
    const QString Platform =
        qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    if (Platform == QLatin1String("xcb")) {
      return Set("DISPLAY");
    }
    if (Platform.startsWith(QLatin1String("wayland"))) {
      return Set("WAYLAND_DISPLAY");
    }
    return true;
  }
  // Without an explicit platform Qt picks X11 or Wayland, whichever display it was given.
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

void TApplication::SetTitle(std::string Value) {
  FTitle = std::move(Value);
  if (QCoreApplication::instance() != nullptr) {
    // The program's name on the desktop (the window class task bars group windows by). Qt's
    // display name is left alone: on X11 Qt appends it to every window title that lacks it,
    // and a window's title must stay its form's Caption exactly.
    QCoreApplication::setApplicationName(vcl::detail::FromAnsi(FTitle));
  }
}

void TApplication::Run() {
  Initialize();
  // A Terminate that came before Run (a quit request posted early) still counts.
  if (FMainForm != nullptr) {
    FMainForm->Show();
    FRunning = true;
    while (!FTerminated) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    FRunning = false;
  }
  // As at the program's end: every form goes, raising OnDestroy first.
  FreeComponents();
}

void TApplication::Terminate() {
  FTerminated = true;
  if (QAbstractEventDispatcher* Dispatcher = QAbstractEventDispatcher::instance()) {
    Dispatcher->wakeUp();
  }
}

void TApplication::ProcessMessages() {
  Initialize();
  if (vcl::detail::TMessagePump* Pump = vcl::detail::MainPump()) {
    Pump->DrainPosted();
    Pump->Rearm();
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage(int TimeoutMs) {
  Initialize();
  if (vcl::detail::TMessagePump* Pump = vcl::detail::MainPump()) {
    Pump->Rearm();
  }
  QTimer Guard;
  Guard.setSingleShot(true);
  Guard.start(TimeoutMs);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::ShowException(const std::exception& E) {
  std::fprintf(stderr, "%s: %s\n", FTitle.empty() ? "Exception" : FTitle.c_str(), E.what());
  std::fflush(stderr);
  if (!OnGuiThread() || vcl::detail::HeadlessPlatform()) {
    return;
  }
  // The standard message box, but not modal: the program goes on while it is shown.
  auto* Box = new QMessageBox(QMessageBox::Critical, vcl::detail::FromAnsi(FTitle),
                              vcl::detail::FromAnsi(E.what()), QMessageBox::Ok);
  Box->setAttribute(Qt::WA_DeleteOnClose);
  Box->setModal(false);
  Box->show();
}

// The application object. Application->Initialize() starts the GUI and the message pump
// that drives the main thread's Win32 queue from Qt's event loop: posted messages reach their
// window procedures first, then input, then painting, then WM_TIMER, as on Windows. A handler
// that busy-waits on the main thread blocks all of it, as on Windows.
//
// Everything here runs on the main thread (the one that called Initialize).
#pragma once

#include <vcl/TComponent.h>
#include <vcl/TForm.h>

#include <exception>
#include <functional>
#include <string>

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // Starts Qt and the message pump on the calling thread; later calls do nothing. Controls call
  // it themselves, so a test may simply create a form.
  void Initialize();
  // Called before Initialize: forms are drawn in memory only, on no display, for a program that
  // runs without one (a report, a screenshot). Nothing changes once the GUI has started.
  void UseNoDisplay();
  // Whether forms can be shown: a display to draw on was named to the program, or it draws on
  // none (UseNoDisplay, or a platform that needs no display was asked for). Asked before
  // Initialize by a program that would rather say "no display" than have the GUI refuse to
  // start, which ends the process.
  bool DisplayAvailable() const;
  // For a program that shows a window and may also print (its usage, its version): makes sure
  // what it writes to standard output and error reaches the console it was run from. A Windows
  // GUI program gets no console, so when its output leads nowhere (not redirected) it is tied to
  // the console of the program that started it, if that has one (a command prompt). Elsewhere,
  // and when the output leads somewhere already, nothing changes. Call it before printing.
  void UseCallersConsole();

  // The name the desktop shows for the program (its window class, which task bars group and
  // label windows by); window titles stay their forms' captions.
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Value);

  // Creates a form of class T owned by the application: Reference is set first (so OnCreate may
  // use it), then the description is read and OnCreate raised. The first form created becomes
  // the main form.
  template <typename T>
  void CreateForm(T*& Reference) {
    Initialize();
    T::ClassInfo();         // registered before its design is looked up
    T* Form = new T(this);  // owned (and freed) by the application
    Reference = Form;
    if (FMainForm == nullptr) {
      FMainForm = Form;
    }
    Form->AfterConstruction();
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and dispatches until it is closed (or Terminate is called), then frees
  // every form the application owns, as the program's end does: OnDestroy runs then. A program
  // that ends without Run (or leaves forms behind) has them freed when it exits, before Qt's own
  // state goes.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles everything that is waiting, without waiting for more.
  void ProcessMessages();
  // Waits for at least one event (up to TimeoutMs milliseconds) and handles what has come.
  void HandleMessage(int TimeoutMs = 100);

  // Default exception handling, for an exception that escaped an event handler: the message
  // goes to standard error and, where there is a real display, into the platform's standard
  // message box, shown without blocking (never under the offscreen platform); the program goes
  // on. OnException, when assigned, replaces it.
  void HandleException(TObject* Sender, const std::exception& E);
  // For a catch (...) of a non-standard exception.
  void HandleUnknownException(TObject* Sender);
  void ShowException(const std::exception& E);
  TExceptionEvent OnException() const { return FOnException; }
  void SetOnException(TExceptionEvent Value) { FOnException = std::move(Value); }

  // Called by a form when it closes.
  void FormClosed(TForm* Form);

 private:
  void FreeComponents();

  std::string FTitle;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  bool FRunning = false;
  TExceptionEvent FOnException;
};

extern TApplication* const Application;

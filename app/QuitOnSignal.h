// Turns SIGINT and SIGTERM into a clean end of the program: the main thread's message loop is
// asked to quit (WM_QUIT on its queue), so the application leaves Run the ordinary way, frees
// its forms and FormDestroy closes the open port. Nothing else happens inside a signal handler:
// the signals are blocked in every thread and a watcher thread takes them with sigwait.
//
// Construct it first thing in main, before any other thread exists, so that every thread the
// program starts later (Qt's, the port's workers) inherits the blocked signals; then Arm() it on
// the main thread once its message queue exists (after Application->Initialize()).
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

class TQuitOnSignal {
 public:
  TQuitOnSignal();
  // Stops the watcher thread.
  ~TQuitOnSignal();
  TQuitOnSignal(const TQuitOnSignal&) = delete;
  TQuitOnSignal& operator=(const TQuitOnSignal&) = delete;

  // Starts watching; a signal then posts WM_QUIT to the calling thread's queue.
  void Arm();
  // The signal that asked the program to end, or 0 when none did.
  int Signal() const { return FSignal.load(); }

 private:
  void Watch(DWORD MainThreadId);

  std::thread FWatcher;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FSignal{0};
};

// Turns the system's requests that the program end (Ctrl-C at its terminal, a termination
// request from another program) into a clean end: the main thread's message loop is asked to
// quit (WM_QUIT on its queue), so Application->Run returns the ordinary way, the forms are freed
// and their OnDestroy handlers run (the probe's closes the open port). Nothing else happens at
// the moment of the request: it is taken by a watcher thread of this object, never inside an
// interrupt of whatever the program was doing.
//
// Construct it first thing in main, on the main thread, before any other thread exists: threads
// the program starts later (the GUI's, the port's workers) must leave the requests to it. It
// lasts until main returns; after that, a late request no longer cuts the program's last output
// short. The main thread's message queue exists from its construction on.
#pragma once

#include <atomic>
#include <thread>

class TQuitOnTermination {
 public:
  TQuitOnTermination();
  // Stops the watcher.
  ~TQuitOnTermination();
  TQuitOnTermination(const TQuitOnTermination&) = delete;
  TQuitOnTermination& operator=(const TQuitOnTermination&) = delete;

  // True once a request to end came.
  bool Requested() const { return FRequest.load() != 0; }
  // The exit status that tells the program's caller which request ended it (on Linux 128 plus
  // the signal's number, as shells report a program a signal ended; on Windows the status of a
  // program Ctrl-C ended, STATUS_CONTROL_C_EXIT); 0 when none came.
  int RequestExitStatus() const;

 private:
  void Watch(unsigned long MainThreadId);

  std::thread FWatcher;  // POSIX only: the thread that takes the signals
  std::atomic<bool> FStopping{false};
  // The first request: its signal number on POSIX, its console control type plus one on Windows.
  std::atomic<int> FRequest{0};
  // Windows only: the program has a console, whose control handler this object installed.
  bool FHandlesConsole = false;
};

// Threads as the VCL shapes them, on Win32 threads: Handle() is a Win32 thread handle (waitable,
// signalled when the thread has ended) and ThreadID() a Win32 thread id (PostThreadMessageA
// reaches the thread once it has a message queue).
//
// A thread created running (CreateSuspended false) starts in AfterConstruction(), which the
// creator calls right after new: C++ runs no code of the base after the derived constructor, and
// Execute must not start before the derived object is complete. Until then it waits as a
// suspended one does.
//
// The object is created and freed on one thread (the owner's); Execute runs on the new thread.
// Terminate() only sets a flag that Execute may read. FreeOnTerminate is off by default: the
// owner frees the object once the thread has ended. The destructor of a thread that has not
// ended sets the terminate flag and waits for it; a thread that was never resumed ends without
// running Execute; one ended with TerminateThread is not waited on beyond its handle.
#pragma once

#include <vcl/TObject.h>

#include <windows.h>

#include <atomic>

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread : public TObject {
 public:
  // Creates the Win32 thread, suspended when asked. Raises EThread ("Thread creation error: "
  // and the system's text) when it cannot be created, with the thread's last error still that
  // of the failed creation.
  explicit TThread(bool CreateSuspended);
  ~TThread() override;
  void AfterConstruction() override;

  // Lets a suspended thread run (nothing when it runs already).
  void Resume();
  // Starts a thread created suspended; raises EThread when it was started before.
  void Start();
  void Terminate() { FTerminated.store(true); }
  bool Terminated() const { return FTerminated.load(); }
  // Waits for the thread to end and returns its exit code (the ReturnValue Execute left). Like
  // Delphi's, it waits on a suspended thread until someone resumes it.
  DWORD WaitFor();

  HANDLE Handle() const { return FHandle; }
  DWORD ThreadID() const { return FThreadID; }
  bool Suspended() const { return FSuspended; }
  bool Finished() const { return FFinished.load(); }
  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
  // Maps onto the Win32 priorities (tpHighest is THREAD_PRIORITY_HIGHEST); a priority the OS
  // refuses is ignored.
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority Value);

 protected:
  // The thread body. An exception that leaves it ends the thread; its message is written to
  // standard error.
  virtual void Execute() = 0;
  void SetReturnValue(DWORD Value) { FReturnValue = Value; }
  DWORD ReturnValue() const { return FReturnValue; }

 private:
  static DWORD WINAPI ThreadProc(LPVOID Parameter);

  HANDLE FHandle = nullptr;
  DWORD FThreadID = 0;
  bool FSuspended = true;  // the Win32 thread is always made suspended
  bool FStartPending = false;
  bool FStarted = false;
  bool FFreeOnTerminate = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  DWORD FReturnValue = 0;
};

// What the tests of the two worker threads share: a watchdog, the notification window the
// workers post to, a capture of the comms log, the system texts the log lines quote, and a
// scriptable serial port opened the way TSerialLink opens one.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include "common/temp_folder.h"
#include "common/wait_until.h"
#include "common/watchdog.h"
#include <scripted_device.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace workertest {

using namespace std::chrono_literals;

// Generous bounds for anything a test waits for: reached only when something is broken.
constexpr std::chrono::milliseconds Patience = 10s;

// The watchdog of every test that waits; the name is kept for the tests that use it unqualified.
using Watchdog = quorvant::test::Watchdog;

// A message a worker posted to the notification window. For UM_COMMDATA the block has been
// copied out (wParam bytes) and released, as the owner would release it.
struct Posted {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::string bytes;             // UM_COMMDATA: the wParam bytes of the block
  bool nul_after_bytes = false;  // UM_COMMDATA: the byte after them is 0
};

// A window of the calling thread that stands for TSerialLink's hidden window.
class NotifyWindow {
 public:
  NotifyWindow();
  ~NotifyWindow();
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  HWND handle() const { return hwnd_; }
  // Takes what has been posted to the window so far, without waiting.
  void collect();
  // Takes posted messages, sleeping on the queue in between, until done() holds or the time is
  // up; returns done().
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = Patience);
  const std::vector<Posted>& received() const { return received_; }
  int count(UINT message) const;
  std::vector<Posted> data() const;  // the UM_COMMDATA messages, in order

 private:
  HWND hwnd_ = nullptr;
  HANDLE never_ = nullptr;  // a wait needs a handle; this one is never signalled
  std::vector<Posted> received_;
};

// The comms log switched on into a fresh file while the object lives, as StartComm opens it.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Closes the log (as StopComm does) and returns the whole file.
  std::string close();
  // Waits until the file on disk holds at least `bytes` bytes. The log reaches the disk in
  // 128-byte pieces (the text file's buffer), each as the line that fills it is written.
  bool wait_size(std::uintmax_t bytes, std::chrono::milliseconds timeout = Patience) const;

 private:
  quorvant::test::TempFolder folder_;
  std::string path_ = folder_.file("comms.log");
  bool open_ = false;
};

// The comms log switched on into a pipe whose buffer the object has filled, standing for a log
// file on a hung file system: the thread whose line next puts the log's 128-byte buffer out stays
// in that write, holding the log lock, until release() starts draining the pipe. Used in place of
// a LogCapture (close that one first).
class PipeLog {
 public:
  PipeLog();
  ~PipeLog();
  PipeLog(const PipeLog&) = delete;
  PipeLog& operator=(const PipeLog&) = delete;

  // Lets the writes through from now on: the pipe is read, and kept read, until the log closes.
  void release();
  // Releases if need be, closes the log (as StopComm does) and returns what was logged.
  std::string close();

 private:
  quorvant::test::TempFolder folder_;
  std::string path_ = folder_.file("comms.log");
  int read_fd_ = -1;
  std::size_t filled_ = 0;  // the bytes the object put into the pipe to fill it
  std::thread reader_;
  std::string read_;  // everything read from the pipe, the filling first
  bool open_ = false;
};

// A comms log that is named but not open, for as long as the object lives: every line a worker
// writes raises EInOutError (file not open), which the worker must report once on standard error
// and otherwise ignore. Used in place of a LogCapture (close that one first). Standard error is
// captured from construction to finish().
class UnwritableLog {
 public:
  UnwritableLog();
  ~UnwritableLog();
  UnwritableLog(const UnwritableLog&) = delete;
  UnwritableLog& operator=(const UnwritableLog&) = delete;

  // Ends the capture and takes the name away; checks that the failure was told once, in one line.
  void expect_reported_once();

 private:
  bool capturing_ = true;
};

// The text FormatMessageA gives for a code, with its CR LF.
std::string SystemText(DWORD code);
// The line LogLastError writes for Prefix and Code.
std::string ErrorLine(std::string_view prefix, DWORD code);
// Lines as the log holds them: each followed by CR LF.
std::string Lines(std::initializer_list<std::string> lines);
// The log's entries: its lines, with the line that holds only the closing quote of a system text
// joined to the one before it (as one entry, CR LF between them), so that an entry is one
// WriteLog or LogLastError call.
std::vector<std::string> LogEntries(const std::string& log);
// An expected entry that stands for a LogLastError line of Prefix with whatever system text.
std::string AnyErrorLine(std::string_view prefix);
// Whether the log holds exactly the expected entries; AnyErrorLine entries match any text.
::testing::AssertionResult LogMatches(const std::string& log,
                                      const std::vector<std::string>& expected);

// A scriptable device opened as StartComm opens a port: exclusive, overlapped, with the read
// interval time-out of 250 ms and no other time-out.
class OpenPort {
 public:
  OpenPort();
  ~OpenPort();
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  win32ext::ScriptedDevice& device() { return device_; }
  HANDLE handle() const { return handle_; }
  // The calls of one name made on the device so far.
  std::vector<win32ext::ScriptedRecord> calls(std::string_view name) const;
  // Waits until `count` calls of `name` have been made on the device.
  bool wait_calls(std::string_view name, std::size_t count,
                  std::chrono::milliseconds timeout = Patience) const;

 private:
  win32ext::ScriptedDevice device_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A worker thread made as StartComm makes it: suspended, its three fields written, then resumed.
// The destructor sets nothing: a test stops its worker through the stop event it handed over.
template <class Worker>
class Running {
 public:
  Running(HANDLE comm, HANDLE close, HWND notify) : worker_(std::make_unique<Worker>(true)) {
    worker_->FCommHandle = comm;
    worker_->FCloseEvent = close;
    worker_->FNotifyWnd = notify;
  }
  void start() { worker_->Resume(); }
  bool wait_ended(std::chrono::milliseconds timeout = Patience) const {
    return WaitForSingleObject(worker_->Handle(), static_cast<DWORD>(timeout.count())) ==
           WAIT_OBJECT_0;
  }
  DWORD thread_id() const { return worker_->ThreadID(); }
  Worker& worker() { return *worker_; }

 private:
  std::unique_ptr<Worker> worker_;
};

// The stop event StartComm makes: manual reset, not signalled.
class StopEvent {
 public:
  StopEvent() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~StopEvent() { CloseHandle(handle_); }
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;
  HANDLE handle() const { return handle_; }
  void set() const { SetEvent(handle_); }

 private:
  HANDLE handle_;
};

// Every worker test: no fault leaks in or out, the debugger output starts empty, and the test
// ends with as many local blocks outstanding as it began with.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Blocks allocated since SetUp and not yet released.
  long blocks_outstanding() const;

 private:
  long blocks_at_start_ = 0;
};

}  // namespace workertest

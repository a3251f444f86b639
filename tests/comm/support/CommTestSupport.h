// What the tests of unit SerialLink share: a watchdog, a private COM port map, pseudo-terminal
// pairs, a pump for the calling thread's message queue, the process's resource counts
// (descriptors, threads, Win32 handles), and a look at the component's private state.
#pragma once

#include <windows.h>

#include "comm/SerialLink.h"
#include "common/watchdog.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <termios.h>

namespace commtest {

using namespace std::chrono_literals;

using Watchdog = quorvant::test::Watchdog;

// A private COM port map for one test: a fresh folder in which COM0 to COM9 point nowhere (so
// nothing the test does not mean to open can reach a real port), named by QUORVANT_PORTS while the
// object lives.
class PortMap {
 public:
  PortMap();
  ~PortMap();
  PortMap(const PortMap&) = delete;
  PortMap& operator=(const PortMap&) = delete;

  const std::string& folder() const { return folder_; }
  // Makes `com_name` open `target` (a path that need not exist).
  void link(std::string_view com_name, const std::string& target);
  // A path in the folder for the test's own files (a log, a regular file).
  std::string file(std::string_view name) const { return folder_ + "/" + std::string(name); }

 private:
  std::string folder_;
  std::string saved_;
  bool had_saved_ = false;
};

// A pseudo-terminal pair: the test keeps the master (the far end of the line), the component opens
// the slave through the port map.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_path() const { return slave_; }
  // Reads from the master until `count` bytes came or `timeout` passed; returns what came.
  std::string read(std::size_t count, std::chrono::milliseconds timeout);
  // What the master can read right now, without waiting.
  std::string drain();
  void write(std::string_view bytes);
  // The line settings as the far end sees them (a pseudo-terminal shares them between its ends).
  termios attributes() const;

 private:
  int master_ = -1;
  std::string slave_;
};

// Dispatches the calling thread's posted messages until `done` holds or `timeout` passes, sleeping
// in MsgWaitForMultipleObjects in between. Returns done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Dispatches what is in the calling thread's queue now.
void PumpPending();

// Open file descriptors and threads of this process (from /proc/self).
int OpenDescriptorCount();
int ThreadCount();
// Handles open in the Win32 layer, process-wide. Events and thread handles hold no descriptor, so
// only this shows a stop event, a worker's events or a thread handle left open.
long HandleCount();

// The whole file, bytes as they are; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace commtest

// The component's private state, for tests only (declared a friend by TSerialLink).
struct TSerialLinkInspector {
  static HANDLE CommHandle(const TSerialLink& Link) { return Link.FCommHandle; }
  static HANDLE CloseEvent(const TSerialLink& Link) { return Link.FCloseEvent; }
  static HWND NotifyWnd(const TSerialLink& Link) { return Link.FNotifyWnd; }
  static TReadThread* ReadThread(const TSerialLink& Link) { return Link.FReadThread; }
  static TWriteThread* WriteThread(const TSerialLink& Link) { return Link.FWriteThread; }
  // Puts a stand-in where the write worker goes, so that a test receives what SendData posts;
  // the test takes it out again (null) before the component is stopped or destroyed.
  static void SetWriteThread(TSerialLink& Link, TWriteThread* Thread) {
    Link.FWriteThread = Thread;
  }
};

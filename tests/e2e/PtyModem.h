// A modem played by the test itself on a pseudo-terminal, for replies no modemsim profile gives
// (a line of narrow letters that fits the memo unwrapped) and for watching what a program sends.
// A thread of its own answers each command line at once: the echo, then for "ATI3" the given
// answer framed as a Hayes modem frames it, for "ATH3" "OK".
#pragma once

#include "common/pty_pair.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class PtyModem {
 public:
  explicit PtyModem(std::string ati3_answer);
  ~PtyModem();
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  // The terminal's device path, to link into a COM port map.
  const std::string& device() const { return pair_.slave_path(); }
  // Waits until `text` is among the bytes received so far; false when `timeout` passes first.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout);

 private:
  void serve();
  void answer(const std::string& line);

  std::string ati3_answer_;
  // Raw, so the line discipline neither echoes the replies back nor changes their bytes before
  // the program under test sets the line up itself.
  quorvant::test::PtyPair pair_{quorvant::test::PtyPair::Line::raw};
  int keep_ = -1;  // the slave side, held open so the master never sees a hang-up
  int stop_[2] = {-1, -1};
  std::mutex lock_;
  std::condition_variable changed_;
  std::string received_;
  std::thread server_;
};

// A modem played by the test itself on a pseudo-terminal, for replies no modemsim profile gives
// (a line of narrow letters that fits the memo unwrapped) and for watching what a program sends.
// A thread of its own answers each command line at once: the echo, then for "ATI3" the given
// answer framed as a Hayes modem frames it, for "ATH3" "OK".
#pragma once

#include "common/pty_pair.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class PtyModem {
 public:
  explicit PtyModem(std::string ati3_answer);
  // Answers on a pseudo-terminal someone else made: `master` is its far end (not closed here),
  // `slave` its device path, held open so the far end never sees a hang-up between opens.
  PtyModem(int master, const std::string& slave, std::string ati3_answer);
  ~PtyModem();
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  // The terminal's device path, to link into a COM port map.
  const std::string& device() const { return device_; }
  // Waits until `text` is among the bytes received so far; false when `timeout` passes first.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout);

 private:
  void start();
  void serve();
  void answer(const std::string& line);

  std::string ati3_answer_;
  std::optional<quorvant::test::PtyPair> own_;  // the pseudo-terminal made for this modem, if so
  int master_ = -1;
  int keep_ = -1;  // the slave side, held open so the master never sees a hang-up
  int stop_[2] = {-1, -1};
  std::string device_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string received_;
  std::thread server_;
};

// A pseudo-terminal pair for a test: the test holds the master, the far end of the line, and the
// code under test opens the slave by its path (linked into a PortMap). The master is
// non-blocking; reads and writes take a bound and never block past it.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvant::test {

class PtyPair {
 public:
  enum class Line {
    // The line settings the kernel gives a new pseudo-terminal.
    as_opened,
    // Raw from the start, so that the line discipline neither echoes nor changes bytes before the
    // code under test sets the line up itself.
    raw,
  };

  // Throws std::runtime_error when the system gives no pseudo-terminal.
  explicit PtyPair(Line line = Line::as_opened);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_path() const { return slave_; }
  // The master's descriptor, for the calls a test makes itself; -1 once closed.
  int master() const { return master_; }

  // Writes `bytes` unless `timeout` passes first or the line fails; returns how many went.
  std::size_t write(std::string_view bytes,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Whether all of `bytes` went within `timeout`.
  [[nodiscard]] bool send(std::string_view bytes,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return write(bytes, timeout) == bytes.size();
  }
  // Reads until `count` bytes came or `timeout` passed; returns what came. While nobody has the
  // slave open nothing can come, and the time is waited out.
  std::string read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // What the master can read right now, without waiting.
  std::string drain();
  // The line settings as the far end sees them (a pseudo-terminal shares them between its ends).
  termios attributes() const;
  // Closes the master: the line hangs up under whoever has the slave open.
  void close();

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace quorvant::test

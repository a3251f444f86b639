#pragma once
// A serial client of modemsim made of plain POSIX calls: it opens a COM link of the port map as a
// terminal, sets raw 8N1 at a chosen speed and reads with deadlines. The point is to test the
// simulator from outside, with nothing of the system's own serial layer.

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

class PtyClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PtyClient(const std::filesystem::path& device, speed_t speed = B2400);
  ~PtyClient();
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int open_error() const { return open_error_; }

  void SetSpeed(speed_t speed);
  void Write(std::string_view bytes);

  // Reads until `count` bytes have come, the other end hung up, or the deadline passed.
  std::string ReadCount(std::size_t count, std::chrono::milliseconds deadline);
  // Reads until nothing has come for `quiet`, the other end hung up, or the deadline passed.
  std::string ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline);

  // When the last byte of the latest read call came.
  Clock::time_point last_arrival() const { return last_arrival_; }
  // True once a read found the other end gone (EIO or end of file).
  bool hung_up() const { return hung_up_; }

 private:
  // One poll-and-read round of at most `wait`; false when nothing came.
  bool ReadSome(std::string& into, std::chrono::milliseconds wait);

  int fd_ = -1;
  int open_error_ = 0;
  bool hung_up_ = false;
  Clock::time_point last_arrival_{};
};

// The far end of a side-by-side row: the master side of a fresh pseudo-terminal pair, driven
// with plain POSIX calls. The peer under test opens the slave side (slave_path()) as its serial
// device. The master is non-blocking and every operation takes a deadline, so a peer that stops
// reading or writing makes a row fail instead of hanging the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace bench {

class FarEnd {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens a master, unlocks its slave and sets the pair to raw 8-bit bytes, so nothing echoes
  // or translates before the peer sets the line up itself. Throws std::runtime_error.
  FarEnd();
  ~FarEnd();
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  const std::string& slave_path() const { return slave_path_; }

  // Writes all of data, waiting for room as the peer drains the line. False on a deadline or an
  // error; `written` tells how far it got.
  bool write_all(std::string_view data, Clock::time_point deadline, std::size_t* written = nullptr);

  // Reads until `count` bytes have come (their byte sum added to *sum) or the deadline passes.
  // The time of the read that completed the count goes to *last_ns. Returns the bytes read.
  std::size_t read_count(std::size_t count, Clock::time_point deadline, std::uint64_t* sum,
                         std::int64_t* last_ns);

  // Closes the master: the peer sees its far end hang up.
  void close();
  bool is_open() const { return master_ >= 0; }
  int master() const { return master_; }

 private:
  bool wait_for(short events, Clock::time_point deadline);

  int master_ = -1;
  std::string slave_path_;
};

// The far ends of the ports rows streaming all at once, from a child process of their own so
// that keeping every line full costs the harness's own loop nothing: 4096-byte blocks written
// wherever the line has room, until this object goes (the child is killed and reaped).
class Streamer {
 public:
  explicit Streamer(const std::vector<int>& masters);
  ~Streamer();
  Streamer(const Streamer&) = delete;
  Streamer& operator=(const Streamer&) = delete;

 private:
  pid_t child_ = -1;
};

}  // namespace bench

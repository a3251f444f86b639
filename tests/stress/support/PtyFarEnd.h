// The far end of a line for a test: the master side of a pseudo-terminal pair, raw, whose slave
// the component opens through the port map. Reads and writes take a time-out and never block
// past it; close() makes the line hang up under the component.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace stress {

class PtyFarEnd {
 public:
  PtyFarEnd();
  ~PtyFarEnd();
  PtyFarEnd(const PtyFarEnd&) = delete;
  PtyFarEnd& operator=(const PtyFarEnd&) = delete;

  const std::string& slave_path() const { return slave_; }
  // Writes all of `bytes` unless `timeout` passes first; returns how many went.
  std::size_t write(std::string_view bytes, std::chrono::milliseconds timeout);
  // Reads until `count` bytes came or `timeout` passed; returns what came.
  std::string read(std::size_t count, std::chrono::milliseconds timeout);
  void close();

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace stress

// What the serial tests share: a private COM port map, pseudo-terminal pairs, an owned event and
// a fixture that arms the watchdog and sets the map up for every test.
#pragma once

#include <windows.h>

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <win32ext.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/watchdog.h"
#include "support/win32_test.h"

namespace quorvant::test {

using namespace std::chrono_literals;

// A temporary COM port map in which every name points nowhere until a test links it.
class PrivatePortMap {
 public:
  PrivatePortMap() {
    char pattern[] = "/tmp/quorvant-serial-test-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    for (int n = 1; n <= 9; ++n)
      link("COM" + std::to_string(n), "/nonexistent/quorvant-port");
    ::setenv("QUORVANT_PORTS", folder_.c_str(), 1);
  }
  ~PrivatePortMap() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  PrivatePortMap(const PrivatePortMap&) = delete;
  PrivatePortMap& operator=(const PrivatePortMap&) = delete;

  void link(const std::string& name, const std::string& target) {
    std::error_code error;
    const auto path = std::filesystem::path(folder_) / name;
    std::filesystem::remove(path, error);
    std::filesystem::create_symlink(target, path, error);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// A pseudo-terminal pair: the test holds the master, the layer opens the slave by its path.
class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      char name[128] = {};
      if (::ptsname_r(master_, name, sizeof name) == 0)
        slave_ = name;
    }
  }
  ~PtyPair() { close_master(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  void close_master() {
    if (master_ >= 0)
      ::close(master_);
    master_ = -1;
  }
  // Writes all of `bytes` to the master (the far end sending).
  bool send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n <= 0)
        return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads from the master until `count` bytes have come (the far end receiving), or gives up
  // after `limit`.
  std::string receive(std::size_t count, std::chrono::milliseconds limit = 5s) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0)
        break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  termios settings() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// An event handle closed with the test.
class Event {
 public:
  explicit Event(BOOL manual = TRUE) : handle_(CreateEventA(nullptr, manual, FALSE, nullptr)) {}
  ~Event() {
    if (handle_ != nullptr)
      CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }
  bool signalled(DWORD wait_ms = 0) const {
    return WaitForSingleObject(handle_, wait_ms) == WAIT_OBJECT_0;
  }

 private:
  HANDLE handle_;
};

inline HANDLE open_port(const char* name, DWORD flags = FILE_FLAG_OVERLAPPED) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

inline OVERLAPPED overlapped_for(const Event& event) {
  OVERLAPPED o{};
  o.hEvent = event.get();
  return o;
}

inline bool set_timeouts(HANDLE port, DWORD interval, DWORD multiplier, DWORD constant) {
  COMMTIMEOUTS t{interval, multiplier, constant, 0, 0};
  return SetCommTimeouts(port, &t) != FALSE;
}

class SerialTest : public Win32Test {
 protected:
  Watchdog watchdog_{std::chrono::seconds(30)};
  PrivatePortMap map_;
};

}  // namespace quorvant::test

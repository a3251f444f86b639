// What the serial tests share beside the common port map and pseudo-terminal pair: an owned
// event, the layer's calls as the tests make them, and a fixture that arms the watchdog and sets a
// private map up for every test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <termios.h>
#include <win32ext/observation.h>

#include <chrono>
#include <string>

#include "common/port_map.h"
#include "common/pty_pair.h"
#include "common/watchdog.h"
#include "support/win32_test.h"

namespace quorvant::test {

using namespace std::chrono_literals;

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
  PortMap map_;
};

}  // namespace quorvant::test

// One request of a port handle (a ReadFile, a WriteFile or a WaitCommEvent), as the request rules
// (PortRules) hold it from its start to its end. Its OVERLAPPED says where it stands as every
// file's does (serial/file.h); the engine writes and reads it with its lock held.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <thread>

#include "serial/device.h"
#include "serial/file.h"
#include "serial/timeouts.h"

namespace win32::serial {

struct PortRequest {
  enum class Kind { kRead, kWrite, kWait };

  // A request that has started: its OVERLAPPED (if any) says pending and remembers its event.
  // Resetting that event is the caller's, who owns the kernel objects.
  PortRequest(Kind k, OVERLAPPED* o) : kind(k), overlapped(o) {
    if (overlapped == nullptr)
      return;
    start_overlapped(overlapped);
    event = overlapped->hEvent;
  }

  Kind kind = Kind::kRead;
  OVERLAPPED* overlapped = nullptr;
  char* read_to = nullptr;
  const char* write_from = nullptr;
  DWORD size = 0;
  DWORD done = 0;
  DWORD* event_word = nullptr;
  DWORD event_result = 0;
  std::thread::id issuer = std::this_thread::get_id();  // CancelIo ends only its caller's

  bool begun = false;  // its timers run: it is at the head of its queue
  ReadPlan plan;
  std::optional<Clock::time_point> total_deadline;
  std::optional<Clock::time_point> interval_deadline;

  // The OVERLAPPED's event as the request began with it. Once that handle is closed the
  // request's owner has given it up, and its memory (OVERLAPPED, buffer, event word) may be gone:
  // the request is then dropped without writing anywhere.
  HANDLE event = nullptr;
  bool orphaned = false;

  bool finished = false;
  DWORD error = 0;
};

using RequestPtr = std::shared_ptr<PortRequest>;

}  // namespace win32::serial

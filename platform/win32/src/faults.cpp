// Faults armed by tests, by Win32 function name. Every function of the layer that can fail on
// demand asks take() first (a wait asks take_wait(), which also hands out the values armed by
// return_next); adding one is a call to take() with its name. System calls have their own table,
// by the call's name, which only the wrappers in posix/ read (take_errno), so that a Win32 name
// and a call's name never stand for each other.
#include "faults.h"

#include <atomic>
#include <mutex>
#include <string>
#include <map>

#include "immortal.h"

namespace win32::faults {

constinit std::atomic<bool> g_any_armed{false};

namespace {

struct Armed {
  bool returns_value;  // return_next: `code` is what the call returns instead of failing
  DWORD code;          // the error to fail with, or the value to return
  int count;           // calls still to take it
  int skip;            // calls to let through first
};

using Table = std::map<std::string, Armed, std::less<>>;

struct Registry {
  std::mutex mutex;
  Table armed;  // by Win32 function name
  Table calls;  // by system call name; `code` is an errno
};

Registry& registry() {
  static Immortal<Registry> instance;
  return instance.get();
}

void update_any(Registry& r) {
  g_any_armed.store(!r.armed.empty() || !r.calls.empty(), std::memory_order_release);
}

// One armed function has one fault at a time, of one kind; a call asking for the other kind
// leaves it (and its skip count) alone.
bool take_kind(Table Registry::*table, std::string_view function, bool returns_value, DWORD* code) {
  if (!g_any_armed.load(std::memory_order_acquire))
    return false;
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  Table& armed_in = r.*table;
  auto found = armed_in.find(function);
  if (found == armed_in.end())
    return false;
  Armed& armed = found->second;
  if (armed.returns_value != returns_value)
    return false;
  if (armed.skip > 0) {
    --armed.skip;
    return false;
  }
  *code = armed.code;
  if (--armed.count <= 0) {
    armed_in.erase(found);
    update_any(r);
  }
  return true;
}

void arm(Table Registry::*table, std::string_view function, Armed armed) {
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  Table& armed_in = r.*table;
  if (armed.count <= 0) {
    armed_in.erase(std::string(function));
  } else {
    armed.skip = armed.skip < 0 ? 0 : armed.skip;
    armed_in.insert_or_assign(std::string(function), armed);
  }
  update_any(r);
}

}  // namespace

bool take(std::string_view function, DWORD* error) {
  return take_kind(&Registry::armed, function, false, error);
}

bool take_value(std::string_view function, DWORD* value) {
  return take_kind(&Registry::armed, function, true, value);
}

int take_errno(std::string_view call) {
  DWORD error = 0;
  if (!take_kind(&Registry::calls, call, false, &error))
    return 0;
  return static_cast<int>(error);
}

bool take_wait(std::string_view function, DWORD* result) {
  DWORD error = ERROR_SUCCESS;
  if (take(function, &error)) {
    SetLastError(error);
    *result = WAIT_FAILED;
    return true;
  }
  return take_value(function, result);
}

void arm_function(std::string_view function, bool returns_value, DWORD code, int count, int skip) {
  arm(&Registry::armed, function, Armed{returns_value, code, count, skip});
}

void arm_call(std::string_view call, int error_number, int count, int skip) {
  // errno 0 is no failure: arming it disarms, as a count of 0 does.
  arm(&Registry::calls, call,
      Armed{false, static_cast<DWORD>(error_number), error_number > 0 ? count : 0, skip});
}

void clear() {
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  r.armed.clear();
  r.calls.clear();
  g_any_armed.store(false, std::memory_order_release);
}

}  // namespace win32::faults

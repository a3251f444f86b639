// Faults armed by tests, by Win32 function name. Every function of the layer that can fail on
// demand asks take() first (a wait asks take_wait(), which also hands out the values armed by
// return_next); adding one is a call to take() with its name.
#include "faults.h"

#include <atomic>
#include <mutex>
#include <string>
#include <map>

#include "kernel/immortal.h"
#include "win32ext.h"

namespace win32::faults {

namespace {

struct Armed {
  bool returns_value;  // return_next: `code` is what the call returns instead of failing
  DWORD code;          // the error to fail with, or the value to return
  int count;           // calls still to take it
  int skip;            // calls to let through first
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Armed, std::less<>> armed;
  std::atomic<bool> any{false};  // lets take() skip the lock when nothing is armed
};

Registry& registry() {
  static kernel::Immortal<Registry> instance;
  return instance.get();
}

// One armed function has one fault at a time, of one kind; a call asking for the other kind
// leaves it (and its skip count) alone.
bool take_kind(std::string_view function, bool returns_value, DWORD* code) {
  Registry& r = registry();
  if (!r.any.load(std::memory_order_acquire))
    return false;
  std::lock_guard guard(r.mutex);
  auto found = r.armed.find(function);
  if (found == r.armed.end())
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
    r.armed.erase(found);
    r.any.store(!r.armed.empty(), std::memory_order_release);
  }
  return true;
}

void arm(std::string_view function, Armed armed) {
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  if (armed.count <= 0) {
    r.armed.erase(std::string(function));
  } else {
    armed.skip = armed.skip < 0 ? 0 : armed.skip;
    r.armed.insert_or_assign(std::string(function), armed);
  }
  r.any.store(!r.armed.empty(), std::memory_order_release);
}

}  // namespace

bool take(std::string_view function, DWORD* error) {
  return take_kind(function, false, error);
}

bool take_value(std::string_view function, DWORD* value) {
  return take_kind(function, true, value);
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

}  // namespace win32::faults

namespace win32ext {

void fail_next(std::string_view function, DWORD error, int count, int skip) {
  win32::faults::arm(function, win32::faults::Armed{false, error, count, skip});
}

void return_next(std::string_view function, DWORD value, int count, int skip) {
  win32::faults::arm(function, win32::faults::Armed{true, value, count, skip});
}

void clear_faults() {
  auto& r = win32::faults::registry();
  std::lock_guard guard(r.mutex);
  r.armed.clear();
  r.any.store(false, std::memory_order_release);
}

}  // namespace win32ext
